#!/bin/sh
# Loopback IMAP test peer: Dovecot in the foreground, implicit TLS only, with the test
# PKI of make_test_pki.sh. Prints "READY imaps=PORT" on stdout once it answers IMAP, and
# stops Dovecot on SIGTERM. Config, state, sockets and the log (dovecot.log) stay in DIR.
#
#   tests/peers/imap_peer.sh DIR PKI [HOST] [USER] [PASSWORD]
#
# HOST defaults to 127.0.0.1, USER to "u", PASSWORD to "p". The mailbox is the Maildir
# DIR/home/mail/Maildir: write messages into its cur/ before starting (INTERNALDATE is the
# file's mtime; a name ending ":2,S" is \Seen, ":2," unseen) or into new/ while it runs.
# Failed logins are not delayed, and the server runs in UTC (SINCE compares dates there).
set -eu
D=$1 C=$2 H=${3:-127.0.0.1} U=${4:-u} PW=${5:-p}
mkdir -p "$D/run" "$D/state" "$D/home/mail/Maildir/cur" "$D/home/mail/Maildir/new" "$D/home/mail/Maildir/tmp"
P=$(/usr/bin/python3 -c 'import socket,sys; s=socket.socket(); s.bind((sys.argv[1],0)); print(s.getsockname()[1])' "$H")
if [ "$(id -u)" = 0 ]; then LU=dovenull IU=dovecot IG=dovecot MU=nobody MG=nogroup   # no mail process as root
else LU=$(id -un) IU=$LU IG=$(id -gn) MU=$LU MG=$IG; fi
cat > "$D/dovecot.conf" <<EOF
base_dir = $D/run
state_dir = $D/state
log_path = $D/dovecot.log
protocols = imap
listen = $H
ssl = required
ssl_cert = <$C/server-chain.pem
ssl_key = <$C/server.key
auth_mechanisms = plain login
auth_failure_delay = 0
auth_username_chars =
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $D/passwd
}
userdb {
  driver = static
  args = uid=$MU gid=$MG home=$D/home/mail
}
mail_location = maildir:~/Maildir
default_login_user = $LU
default_internal_user = $IU
default_internal_group = $IG
service anvil {
  chroot =
}
service imap-login {
  chroot =
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = $P
    ssl = yes
  }
}
EOF
# passwd-file looks the name up as %u expands it: backslash and double quote escaped.
UE=$(printf '%s' "$U" | sed 's/[\\"]/\\&/g')
printf '%s:{PLAIN}%s\n' "$UE" "$PW" > "$D/passwd"
if [ "$(id -u)" = 0 ]; then chown -R nobody:nogroup "$D/home"; chmod 711 "$D"; fi
TZ=UTC dovecot -F -c "$D/dovecot.conf" & DP=$!
trap 'kill $DP; wait $DP; exit 0' TERM INT
tries=0
# Readiness only (the certificate may be a wrong one on purpose): probed unverified.
until curl -s -k --max-time 2 "imaps://$H:$P" -X CAPABILITY -o /dev/null 2>/dev/null; do
  kill -0 $DP 2>/dev/null || { cat "$D/dovecot.log" >&2; exit 1; }
  tries=$((tries + 1)); [ $tries -gt 200 ] && { echo "imap_peer: no answer" >&2; kill $DP; exit 1; }
  sleep 0.05
done
echo "READY imaps=$P"
wait $DP

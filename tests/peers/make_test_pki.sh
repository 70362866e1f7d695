#!/bin/sh
# Writes a throw-away certificate authority and a server certificate it signed into DIR,
# for the loopback peers of the tests (SMTP, HTTPS). The server certificate names
# localhost, 127.0.0.1 and 127.0.0.2. Files: ca.pem, server.pem, server.key and
# server-chain.pem (server certificate followed by the CA). Valid for two days.
#
#   tests/peers/make_test_pki.sh "$T/pki"
set -eu
out=$1
mkdir -p "$out"
cd "$out"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Velmora Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout server.key -out server.csr 2>/dev/null
cat > server.ext <<EXT
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem 2>/dev/null
cat server.pem ca.pem > server-chain.pem
chmod 600 ca.key server.key
rm -f server.csr server.ext ca.srl

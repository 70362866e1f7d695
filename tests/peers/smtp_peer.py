#!/usr/bin/python3
"""A mail server for the tests, on loopback only (Debian's python3-aiosmtpd).

It listens on up to three ports, each picked by the kernel unless given:
  starttls  plain SMTP that requires STARTTLS before AUTH and MAIL
  tls       SMTP inside TLS from the first byte (what port 465 speaks)
  plain     SMTP without any TLS (a server a careful client must refuse)
Every port requires AUTH with --user/--password (PLAIN or LOGIN). When it is listening
it prints one line, "READY starttls=N tls=N plain=N", and nothing more on stdout.

Each accepted message is written to --dir as NNNN.json (envelope and login) and
NNNN.eml (the raw message; renamed into place once complete). --refuse-login answers
every AUTH with 535; --refuse-rcpt TEXT answers 550 5.1.1 for recipients holding TEXT;
--hold-data N never answers the Nth message's DATA (counted from the start, over all
ports): it writes an empty file "held" into --dir, stores nothing and waits until the
client goes, as a server does while a client is cut off in the middle of its send.
SIGTERM or SIGINT stop it.
"""
import argparse
import asyncio
import itertools
import json
import logging
import os
import signal
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

parser = argparse.ArgumentParser()
parser.add_argument("--host", default="127.0.0.1")
parser.add_argument("--user", default="u")
parser.add_argument("--password", default="p")
parser.add_argument("--cert", required=True, help="server certificate chain (PEM)")
parser.add_argument("--key", required=True)
parser.add_argument("--dir", required=True)
parser.add_argument("--starttls-port", type=int, default=0)
parser.add_argument("--tls-port", type=int, default=0)
parser.add_argument("--plain-port", type=int, default=0)
parser.add_argument("--refuse-login", action="store_true")
parser.add_argument("--refuse-rcpt", default=None)
parser.add_argument("--hold-data", type=int, default=0)
args = parser.parse_args()
if not args.host.startswith("127."):
    sys.exit("smtp_peer: loopback addresses only")

warnings.filterwarnings("ignore")
logging.getLogger("mail.log").setLevel(logging.CRITICAL)
os.makedirs(args.dir, exist_ok=True)
numbers = itertools.count(1)
datas = itertools.count(1)


def check_login(server, session, envelope, mechanism, data):
    good = (not args.refuse_login and isinstance(data, LoginPassword)
            and data.login == args.user.encode() and data.password == args.password.encode())
    return AuthResult(success=good, handled=False, auth_data=data)


class Store:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if args.refuse_rcpt and args.refuse_rcpt in address:
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if next(datas) == args.hold_data:
            open(os.path.join(args.dir, "held"), "w").close()
            await asyncio.Event().wait()  # cancelled when the client's connection is lost
        stem = os.path.join(args.dir, "%04d" % next(numbers))
        login = session.auth_data.login.decode() if session.authenticated else None
        with open(stem + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "login": login}, f)
        with open(stem + ".part", "wb") as f:
            f.write(envelope.original_content)
        os.rename(stem + ".part", stem + ".eml")
        return "250 OK"


tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
tls.load_cert_chain(args.cert, args.key)
shared = dict(hostname="localhost", authenticator=check_login, auth_required=True)


async def main():
    loop = asyncio.get_running_loop()
    servers = {
        # aiosmtpd cannot see that a socket is already inside TLS, so only the STARTTLS
        # port insists on TLS before AUTH; the implicit-TLS port is TLS anyway.
        "starttls": await loop.create_server(
            lambda: SMTP(Store(), tls_context=tls, require_starttls=True,
                         auth_require_tls=True, **shared), args.host, args.starttls_port),
        "tls": await loop.create_server(
            lambda: SMTP(Store(), auth_require_tls=False, **shared),
            args.host, args.tls_port, ssl=tls),
        "plain": await loop.create_server(
            lambda: SMTP(Store(), auth_require_tls=False, **shared), args.host, args.plain_port),
    }
    ports = " ".join("%s=%d" % (name, s.sockets[0].getsockname()[1]) for name, s in servers.items())
    print("READY " + ports, flush=True)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()
    for s in servers.values():
        s.close()


asyncio.run(main())

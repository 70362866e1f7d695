#!/usr/bin/python3
"""The peer of the poll benchmark: Debian's python3 imaplib doing what a plain poller does
on the same Dovecot inbox: implicit TLS verified with the test CA, LOGIN, SELECT INBOX,
UID SEARCH UNSEEN SINCE the date, then UID FETCH 1:* BODY.PEEK[] (every message whole).
Prints the seconds from the connection to the logout, and the bytes read.

  imaplib_peer.py HOST PORT CA USER PASSWORD DATE"""
import imaplib
import ssl
import sys
import time

host, port, ca, user, password, since = sys.argv[1:7]
context = ssl.create_default_context(cafile=ca)
start = time.perf_counter()
imap = imaplib.IMAP4_SSL(host, int(port), ssl_context=context)
imap.login(user, password)
imap.select("INBOX")
status, found = imap.uid("SEARCH", None, "UNSEEN", "SINCE", since)
count = len(found[0].split())
status, data = imap.uid("FETCH", "1:*", "(BODY.PEEK[])")
read = sum(len(part[1]) for part in data if isinstance(part, tuple))
imap.logout()
print(f"{time.perf_counter() - start:.6f} {count} {read}")

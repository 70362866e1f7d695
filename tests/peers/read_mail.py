#!/usr/bin/python3
"""Prints one stored message (an .eml of smtp_peer.py) as JSON, decoded the way a mail
program would: subject, from, to, date, content type and charset, transfer encoding,
Auto-Submitted (null when absent), the text of the body, and the number of MIME parts."""
import email
import email.policy
import json
import sys

with open(sys.argv[1], "rb") as f:
    message = email.message_from_binary_file(f, policy=email.policy.default)
body = message.get_body(preferencelist=("plain",))
print(json.dumps({
    "subject": str(message["subject"]),
    "from": str(message["from"]),
    "to": str(message["to"]),
    "date": str(message["date"]),
    "message_id": str(message["message-id"]),
    "content_type": message.get_content_type(),
    "charset": message.get_content_charset(),
    "transfer_encoding": str(message["content-transfer-encoding"]),
    "auto_submitted": None if message["auto-submitted"] is None else str(message["auto-submitted"]),
    "parts": sum(1 for _ in message.walk()),
    "body": body.get_content() if body is not None else None,
}, ensure_ascii=False))

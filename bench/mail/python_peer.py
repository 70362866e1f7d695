#!/usr/bin/python3
"""The peer of the mail benchmark: Python's email package doing, on the same files, what
the program does for each fetched mail: parse (the default policy decodes headers and
charsets), the header tests, the plain body or else the first text, the quote strip and the
keyword test. Prints the seconds the loop took, without the interpreter's start."""
import email
import email.policy
import os
import re
import sys
import time

words = ["düğün", "dugun", "gelin", "damat", "nikah", "düğünüm", "dugunum", "fotoğraf", "fotograf",
         "fotolar", "video", "albüm", "album", "teslim", "indir", "çekim", "cekim"]
tag = re.compile(r"<[^>]*>?|>")


def strip_quoted(body):
    kept = []
    for line in body.split("\n"):
        t = line.rstrip("\r").strip()
        if (t.startswith(">") or (t.startswith("On ") and (" wrote:" in t or " yazdı:" in t))
                or "tarihinde şunu yazdı" in t or "tarihinde sunu yazdi" in t
                or t == "---------- Forwarded message ---------" or (t.startswith("From:") and len(kept) >= 3)):
            break
        kept.append(line.rstrip("\r"))
    return "\n".join(kept).strip()


def judge(path):
    with open(path, "rb") as f:
        m = email.message_from_binary_file(f, policy=email.policy.default)
    if any(w in str(m.get("Precedence", "")).lower() for w in ("bulk", "list", "junk")):
        return False, ""
    if any(str(v).lower() != "no" for v in m.get_all("Auto-Submitted", [])):
        return False, ""
    part = m.get_body(preferencelist=("plain", "html"))
    body = strip_quoted(part.get_content() if part is not None else "")
    if "List-Unsubscribe" in m:
        return False, body
    text = (str(m.get("Subject", "")) + " " + " ".join(tag.sub("", body).split())).lower()
    return any(w in text for w in words), body


folder = sys.argv[1]
files = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".eml"))
start = time.perf_counter()
accepted = sum(1 for p in files if judge(p)[0])
print(time.perf_counter() - start, accepted)

#!/usr/bin/env python3
"""Writes a ZIP for the restore tests: backup_zip.py OUT ENTRY...

ENTRY is one of
  NAME=FILE     the file's content, stored
  NAME~FILE     the file's content, deflated
  NAME:=TEXT    the text, stored
  NAME#N        N zero bytes, deflated, streamed
  NAME!N=FILE   the file's content, deflated, both headers declaring N bytes
"""
import struct
import sys
import zipfile

out, entries = sys.argv[1], sys.argv[2:]
lies = {}
with zipfile.ZipFile(out, "w") as archive:
    for entry in entries:
        if ":=" in entry:
            name, text = entry.split(":=", 1)
            archive.writestr(name, text, compress_type=zipfile.ZIP_STORED)
        elif "!" in entry:
            name, rest = entry.split("!", 1)
            size, path = rest.split("=", 1)
            archive.write(path, name, compress_type=zipfile.ZIP_DEFLATED)
            lies[name.encode()] = int(size)
        elif "#" in entry:
            name, size = entry.split("#", 1)
            info = zipfile.ZipInfo(name)
            info.compress_type = zipfile.ZIP_DEFLATED
            chunk = bytes(1 << 20)
            with archive.open(info, "w", force_zip64=True) as f:
                for _ in range(int(size) >> 20):
                    f.write(chunk)
        elif "~" in entry:
            name, path = entry.split("~", 1)
            archive.write(path, name, compress_type=zipfile.ZIP_DEFLATED)
        else:
            name, path = entry.split("=", 1)
            archive.write(path, name, compress_type=zipfile.ZIP_STORED)

# The size lie: the uncompressed size in the local header (offset 22, name length at 26,
# name at 30) and in the central one (24, 28, 46).
data = bytearray(open(out, "rb").read())
for signature, size_at, length_at, name_at in ((b"PK\x03\x04", 22, 26, 30), (b"PK\x01\x02", 24, 28, 46)):
    at = data.find(signature)
    while at >= 0:
        length = struct.unpack_from("<H", data, at + length_at)[0]
        name = bytes(data[at + name_at:at + name_at + length])
        if name in lies:
            struct.pack_into("<I", data, at + size_at, lies[name])
        at = data.find(signature, at + 4)
open(out, "wb").write(data)

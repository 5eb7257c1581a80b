# The data-format modules on the board: JSON read from a drive file through
# its stream, re, struct, binascii, zlib and msgpack on the board's heap.
import binascii
import io
import json
import msgpack
import re
import struct
import zlib

with open("/settings.json") as f:
    settings = json.load(f)
print(sorted(settings.items()))
print(json.dumps({"pins": [1, 2], "name": "board"}, separators=(",", ":")))
m = re.search("(\\w+)=(\\d+)", "led: brightness=42")
print(m.groups(), m.span())
print(struct.pack("<hI", -2, 7), struct.unpack("<hI", b"\xfe\xff\x07\x00\x00\x00"))
print(binascii.hexlify(b"\x01\xab", ":"), hex(binascii.crc32(b"123456789")))
print(zlib.decompress(b"x\xda\xcbH\xcd\xc9\xc9W\xc8\xc0 \x01p\xd4\x08\xd1"))
s = io.BytesIO()
msgpack.pack({"t": (1, 2.5, None)}, s)
print(s.getvalue(), msgpack.unpack(io.BytesIO(s.getvalue())))
# board: file /settings.json
{"volume": 7, "mode": "loud", "list": [1, 2, {"x": null}]}

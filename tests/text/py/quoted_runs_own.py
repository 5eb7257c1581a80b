# repr of str and bytes and JSON text as this system prints them: plain
# stretches between quotes, backslashes, control characters and non-ASCII.
import json

texts = ["", "plain words", "it's", 'say "hi"', "both ' and \"", "back\\slash\\", "\ttab\nline\r",
         "\x00\x01\x1f\x7f end", "caf\u00e9 na\u00efve", "\u00e9\u00e9", "\u20ac5", "mix\\'\"\x02x\u00e9y",
         "a" * 40 + "'" + "b" * 3]
for t in texts:
    print(repr(t), len(repr(t)))
    print(repr(t.encode()), bytes(bytearray(t.encode())) == t.encode())
    print(repr(bytearray(t.encode())))
ascii_texts = [t for t in texts if all(ord(c) < 128 for c in t)]
print(json.dumps(ascii_texts))
print(json.dumps({"k\"ey": ["v\\al", "\x01\x1f", "x" * 30]}))
print(json.loads(json.dumps(ascii_texts)) == ascii_texts)
# Empty buffers, whose data may be absent, compare and copy as empty bytes.
empty = bytes(bytearray())
print(b"" == bytearray(), bytearray() == b"", b"" < bytearray(), empty == b"", repr(empty), empty + b"x")

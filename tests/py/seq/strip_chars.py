# strip, lstrip and rstrip remove whole characters of a str's set, and
# bytes of a bytes or bytearray set: a set sharing only some bytes of a
# character's encoding leaves the character whole.
texts = ["é", "éaé", "èxé", "aé€😀b😀€", "€😀a", "ééxè", "xéé", "😀", "", "é é", "aa", "\u0100\u0101"]
sets = ["è", "é", "éè", "€😀", "😁", "a", "", " é", "\u0101", "\u0100a"]
for t in texts:
    for c in sets:
        print(repr(t), repr(c), repr(t.strip(c)), repr(t.lstrip(c)), repr(t.rstrip(c)))

# Bytes and bytearrays strip byte by byte, bytes above 0x7f too.
raw = [b"\xc3\xa9", b"\xa9ab\xc3", b"\xc3\xa9x\xc3\xa8", b"xx", b""]
raw_sets = [b"\xa8\xc3", b"\xc3\xa9", b"\xa9", b"x", b""]
for t in raw:
    for c in raw_sets:
        for kind in (bytes, bytearray):
            v = kind(t)
            print(bytes(v.strip(c)), bytes(v.lstrip(c)), bytes(v.rstrip(c)))

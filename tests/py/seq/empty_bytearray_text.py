# An empty bytearray (which may have no storage at all) as the text, the
# separator or the argument of the bytes methods that copy or search text.
ba = bytearray
for name, fn in [
    ("join of empties", lambda: b"".join([ba(), ba()])),
    ("empty separator", lambda: ba().join([b"a", b"b"])),
    ("empty replacement", lambda: b"abc".replace(b"b", ba())),
    ("all empty replace", lambda: ba().replace(ba(), ba())),
    ("empty strip set", lambda: b" a ".strip(ba())),
    ("empty search", lambda: (b"abc".find(ba()), ba() in b"abc", b"abc".count(ba()))),
    ("decoded", lambda: (ba().decode(), str(ba(), "utf-8"), b"" + ba())),
]:
    print(name, fn())

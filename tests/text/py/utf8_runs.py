# UTF-8 checks and character counts over long ASCII stretches with
# multi-byte characters and bad bytes at every offset of an eight-byte word.
def decodes(b):
    try:
        return len(b.decode())
    except UnicodeError:
        return "bad"


for bad in [b"\xff", b"\xc3", b"\x80", b"\xe2\x82", b"\xf0\x9f\x98", b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80"]:
    row = []
    for at in range(18):
        text = b"a" * at + bad + b"b" * (17 - at)
        row.append(decodes(text))
    print(bad, row)
s = "abcdefgh" * 3 + "é" + "ijklmnop" * 2 + "€" + "q" * 7 + "😀" + "r" * 9
print(len(s), s[25:30], s[-12:], s.find("€"), s.rfind("😀"), s.index("q"), len(s.encode()))
for i in range(0, len(s), 5):
    print(i, s[i:i + 9], len(s[i:]), s[i:].count("q"))

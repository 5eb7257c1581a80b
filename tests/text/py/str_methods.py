# str and bytes as a program sees them: indexing and slicing by character,
# iteration, repr, the methods across ASCII and multi-byte text.  Prints
# what CPython prints.
s = "a\u00e9\u20ac\U0001f600"
print(len(s), len(s.encode()))
print(s[0], s[1], s[-1], s[-4])
print(s[1:3], repr(s[3:1]), s[-100:100] == s, s[::1] == s)
print([c for c in "a\u00e9"])
for i in (4, -5):
    try:
        s[i]
    except IndexError:
        print("IndexError", i)
print(repr("it's"), repr('say "hi"'), repr("'\""), repr("\x7f\u200b\U0001ffff\t\\"))
print(repr(b"\x80\"ab"), repr(b"it's"), str(b"ab"), bytes(3), bytes([1, 2, 255]))
print(b"abc"[1], b"abc"[-1], b"abc"[1:], list(b"hi"))

t = "abcabc"
print(t.find("c"), t.rfind("c"), t.find("c", 3), t.find("c", -1), t.find("x"), t.index("b"), t.rindex("b"))
print("abc".find(""), "abc".rfind(""), "abc".find("b", 2, 1), "h\u00e9llo".find("l"), b"abc".find(98))
print("aaaa".count("aa"), "abc".count(""), "abc".count("", 2, 1), "\u00e9x\u00e9".count("\u00e9"))
print(",".join(["a", "b"]), "-".join(x for x in "ab"), b",".join([b"a", bytearray(b"b")]))
print("a\nb\r\nc\rd".splitlines(), "a\nb\r\n".splitlines(True), "".splitlines())
print(repr("  x  ".strip()), "xyx".strip("x"), repr(" x ".lstrip()), repr(" x ".rstrip()))
print("abc".replace("", "-"), "abc".replace("", "-", 2), "aaa".replace("a", "b", 2), "\u00e9x".replace("", "|"))
print("a,b,c".partition(","), "a,b,c".rpartition(","), "abc".partition(","), "abc".rpartition(","))
print(repr("\u00e9".center(3)), repr("ab".center(1)), "aBc1".upper(), "aBc1".lower())
# An odd pad: its extra space goes left when the width is odd.
print([(t.center(w), b"ab".center(w), bytearray(b"abc").center(w)) for t in ["", "a", "ab", "abcd"] for w in range(7)])
print("".isdigit(), "123".isdigit(), "A1".isupper(), "1".isupper(), "ab".islower(), " \t".isspace())
print("\u00e9".encode(), b"\xc3\xa9".decode(), b"\x01\xab".hex(), b"\x01\xab".hex(":"), b"".fromhex("01 ab"))
print("  a  b  ".split(), "a b  c  ".split(None, 1), "a,b,".split(","), ",a".split(","), "".split(","))
print("a,b,c".rsplit(",", 1), "a,b".rsplit(",", 5), "abc".rsplit(",", 0))
print("hello".startswith(("x", "he")), "hello".endswith("lo", 0, 4), "hello".startswith("ll", -3))
print("" + "x", "ab" * 3, b"ab" * 0, 3 * "x", "b" < "\u00e9", b"ab" < b"ac", "a" in "abc", "" in "abc")

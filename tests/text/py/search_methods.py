# Substring search behind find, rfind, index, count, in, split, partition
# and replace: needles whose first byte recurs, matches at both ends,
# overlapping candidates, empty and too long needles, non-ASCII text, bytes.
texts = ["", "a", "aaaa", "abab abab", "xxabcabcxx", "éaé€aé", "ab:cd::ef:", "aXaXbaXaX"]
needles = ["", "a", "aa", "ab", "aba", "abc", "b", ":", "::", "é", "aé", "€a", "aXaX", "zzzzzzzzzzzz"]
for t in texts:
    for n in needles:
        print(repr(t), repr(n), t.find(n), t.rfind(n), t.count(n), n in t, t.partition(n) if n else None,
              t.rpartition(n) if n else None, t.replace(n, "-") if n else None, t.split(n) if n else None,
              (t.find(n, 1), t.rfind(n, 0, 3), t.count(n, 1, -1)) if t else None)
bt = "xxabcabcxx:ab::".encode()
for n in [b"a", b"ab", b"abc", b"x", b"::", b":", b"q"]:
    print(n, bt.find(n), bt.rfind(n), bt.count(n), n in bt, bt.split(n), bt.replace(n, b"."), bt.index(n) if n in bt else -1)
print("a:b:c".split(":", 1), "a::b".split("::", 0), ":a:".split(":"), "aaa".split("a"), "abcabc".rsplit("b", 1))
# A start at or past the end, or past the end argument: only a start within the text, its end
# included, finds the empty string, and only a range that does not run backwards holds it.
for t in ["", "ab", "é€", "abc", b"ab", bytearray(b"ab")]:
    e = t[:0] if isinstance(t, str) else b""
    for start in [0, 1, 2, 3, 5, -1, -5]:
        print(repr(t), start, t.find(e, start), t.rfind(e, start), t.count(e, start), t.find(e, start, 1),
              t.count(e + t[:1], start), t.index(e, start) if start <= len(t) else None,
              t.startswith(e, start), t.endswith(e, start), t.startswith(e, start, 1), t.endswith(e, start, 1),
              t.startswith((e + t[:1], e), start), t.endswith(e + t[-1:], start), t.rfind(e, start, 1),
              t.startswith(t[:1], start), t.endswith((t[:0], t[-1:]), 0, start))

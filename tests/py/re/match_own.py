# The matcher and the re module where this system differs from CPython:
# byte-wise matching of str subjects, pos and endpos in bytes, the escapes
# and classes of this dialect, split and sub rules, and their errors.
import re


def attempt(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e.args)


def span(pattern, subject):
    m = re.search(pattern, subject)
    return None if m is None else m.span()


# Classes and escapes: (pattern, subject) -> span of the first match.
CASES = [
    ("a{2}", "aa a{2}"),       # braces are literal
    ("\\1", "x1"),             # no back-references
    ("\\x41", "Ax41"),         # no numeric escapes
    ("\\b", "a\bb"),           # backspace, not a word boundary
    ("\\A\\Z", "xAZ"),         # plain letters
    ("[]a]", "a]"),            # the empty class never matches
    ("[]a]", "xa]"),
    ("[^]", "\n"),             # accepts any byte
    ("[a-]", "x-"),
    ("[-a]", "x-"),
    ("[\\]]", "x]"),
    ("[\\n]", "xn\n"),
    ("[\\t-z]", "\x08y"),
    ("[0-\\n]", "xn"),
    ("[0-\\n]", "x5"),
    ("[\\d-]", "a-"),
    ("\\w+", "  hi_9 "),
    ("\\W+", "ab !? cd"),
    ("\\s+", "a \t\x0b\x0cb"),
    ("\\S", "  x"),
    ("\\D", "12a"),
    ("[\\s\\d]+", "a 1 2b"),
    (".", "\n"),               # . takes a line feed too
    ("a$", "a\n"),             # $ only at the very end
    ("^b", "ab"),
    ("x*", "abc"),             # empty match at 0
    ("a|ab|abc", "abc"),       # leftmost alternative first
    ("a*?b", "aaab"),
    ("(a|b)*c", "ababc"),
    ("a+?", "aaa"),
    ("a??", "a"),
]
for pattern, subject in CASES:
    print(repr(pattern), repr(subject), span(pattern, subject))

# Bytes 128..255 belong to no named class; non-ASCII is matched byte by byte.
print(span(b"\\W", b"a\xe9"), span(b"[\x80-\xff]", b"a\xe9"), span("[\x80-\xff]", "\xe9"))
print(re.search("1", "\xe91").start(), re.compile("1").match("\xe91", 2))
attempt(lambda: re.match(".", "\xe9").group(0))
attempt(lambda: re.match("..", "\xe9").group(0))

# pos and endpos count bytes and apply only to compiled patterns.
r = re.compile("b")
print(r.match("ab", 1), re.match("b", "ab", 1), re.compile("^b").search("ab", 1))
print(re.compile("a$").search("ab", 0, 1), r.search("abc", 5), r.search("abc", -3, -1), r.search("abc", 1, 0))
print(re.match(re.compile("b"), "ab", 1).span(), re.search(re.compile("a"), "ba", 0, 1))

# Match objects.
m = re.match("(a)(b)?(c)?", "ac")
print(m.groups(), m.span(2), m.start(3), m.end(), m.group(0), m.group(3))
print(re.match("a", "a").groups(), re.match(b"(a)", b"a").groups())
attempt(lambda: m.group(4))
attempt(lambda: m.group(-1))
attempt(lambda: m.span(9))
attempt(lambda: m.group())
attempt(lambda: m.group("a"))
print(str(m))

# split: no module-level split, empty matches stop it, captures refused.
r = re.compile(",")
print(r.split("a,b,,c"), r.split("a,b,,c", 1), r.split("a,b,,c", 0), r.split("", 0), r.split(b"a,b"))
print(re.compile("x*").split("axb"), re.compile("(,)").split("ab"))
attempt(lambda: re.compile("(,)").split("a,b"))
attempt(lambda: re.split)
attempt(lambda: r.split(1))

# sub: references, escapes, count and the subject returned unchanged.
s = "xyz"
t = "abc"
print(re.sub("a", "b", s) is s, re.sub("x*", "-", t) is t, re.sub("x*", "-", s))
for repl in [r"\2\1\g<1>", r"\g<1", r"\g1", r"\g<x>", "\\", r"\\", r"\n", r"[\1]", r"\01", r"\g<01>x"]:
    print(repr(repl), repr(re.sub("(a)(b)?", repl, "ac")))
attempt(lambda: re.sub("a", r"\3", "a"))
attempt(lambda: re.sub("a", r"\g<1>", "a"))
attempt(lambda: re.sub("a", 1, "a"))
attempt(lambda: re.sub("a", lambda m: 1, "a"))
print(re.sub("a", lambda m: m.group(0).upper(), "banana", 2), re.compile("a").sub("o", "banana", 1, 99))
print(re.sub(b"a", b"o", b"banana"), re.sub("a", b"o", "banana"))

# A match object handed to a replacement callable stays valid after the call
# and describes its own match.
import gc

kept = []
print(re.sub("(a)(n)?", lambda m: kept.append(m) or "-", "banana"))
gc.collect()
junk = [str(i) * 3 for i in range(200)]
print([(m.group(0), m.span(), m.groups()) for m in kept])

# Limits: a loop whose body matches nothing recurses until the stack ends.
attempt(lambda: re.compile("()*").match(""))
attempt(lambda: re.match(1, "a"))
attempt(lambda: re.match("a", 1))
attempt(lambda: re.match("a"))

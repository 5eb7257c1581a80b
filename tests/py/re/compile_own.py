# re.compile: the pattern syntax this system accepts, what it refuses and
# with which error, and the limits of its one-byte program fields.
import re


def attempt(f):
    try:
        r = f()
        print("ok" if r is None else r)
    except Exception as e:
        print(type(e).__name__, e.args)


def compiles(pattern):
    attempt(lambda: re.compile(pattern) and None)


# Refused when measured (nothing to repeat, unclosed, other (? forms, a
# trailing backslash) or when emitted (an unmatched ')').
for p in ["a**", "*a", "a|*b", "^*", "$+", "(?:)*", "(?=a)", "(?!a)", "(?P<n>a)", "(?i)a", "a\\", "[a",
          "[a-", "[\\", "(a", "a)", "())", "", "()*", "a??", "a*?", "a+?", "[]a]", "[^]"]:
    print(repr(p), end=" ")
    compiles(p)

# The one-byte fields: 127 class items, 63 groups, jumps of -128..127.
compiles("[" + "a" * 127 + "]")
compiles("[" + "a" * 128 + "]")
compiles("()" * 63)
compiles("()" * 64)
compiles("(?:" + "a" * 60 + ")*")
compiles("(?:" + "a" * 70 + ")*")
compiles("a|" + "b" * 61)
compiles("a|" + "b" * 64)

# Pattern and flags: str or bytes; flags are not even looked at.
attempt(lambda: re.compile(b"a", "nonsense").match(b"a").group(0))
attempt(lambda: re.compile(1))
attempt(lambda: re.compile(re.compile("a")))
attempt(lambda: re.match("a)", "a"))
# Text is read up to its first NUL byte.
attempt(lambda: re.match("a\x00b", "ac").group(0))
# Nesting too deep for the stack.
attempt(lambda: re.compile("(" * 200000))
print(str(re.compile("a"))[:4])

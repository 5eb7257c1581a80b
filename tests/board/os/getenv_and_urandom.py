# os.getenv reads the raw values of /settings.toml's top-level keys, and
# os.urandom gives bytes of any length from 0 up.
import os

for key in ["NUM", "TEXT", "FLAG", "BARE", "QUOTED_NUM", "BADESC", "INSIDE", "ABSENT"]:
    print(key, "->", repr(os.getenv(key)))
print("default:", os.getenv("ABSENT", "fallback"), os.getenv(key="NUM", default=1))
try:
    os.getenv(5)
except TypeError as e:
    print("getenv(5) -> TypeError", e)
for size in [0, 1, 7, 16, 1000]:
    data = os.urandom(size)
    print("urandom(%d):" % size, type(data).__name__, len(data))
print("two draws differ:", os.urandom(16) != os.urandom(16))
for bad in [-1, "4", 1.5]:
    try:
        os.urandom(bad)
    except (ValueError, TypeError) as e:
        print("urandom(%r) -> %s %s" % (bad, type(e).__name__, e))
# board: file /settings.toml
NUM = 5
TEXT = "a\tb"
FLAG = true
BARE = abc
QUOTED_NUM = "5"
BADESC = "\uZZZZ"
[section]
INSIDE = 1

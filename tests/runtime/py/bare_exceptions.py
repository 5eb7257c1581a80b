# Errors whose type is the whole report carry no message and no arguments.
import errno
import random
from collections import deque


class Base:
    pass


class IntLike:
    def __int__(self):
        return "7"


def store_fixed():
    errno.errorcode[1] = 2


def assign_stepped_slice():
    items = [1, 2, 3, 4]
    items[::2] = [0, 0]


cases = [
    ("store into a fixed dict", store_fixed),
    ("deque with a negative maxlen", lambda: deque((), -1)),
    ("bytes of a negative length", lambda: bytes(-1)),
    ("to_bytes with a negative length", lambda: (5).to_bytes(-1, "big")),
    ("list slice assignment with a step", assign_stepped_slice),
    ("type() with bases not a tuple", lambda: type("A", [Base], {})),
    ("type() with a base not a type", lambda: type("A", (1,), {})),
    ("super() of an unrelated object", lambda: super(Base, 5)),
    ("__int__ answering a str", lambda: int(IntLike())),
    ("exec() with globals not a dict", lambda: exec("x = 1", [])),
    ("__import__ with a negative level", lambda: __import__("os", None, None, (), -1)),
    ("__import__ of an empty name", lambda: __import__("")),
    ("str() of bytes not UTF-8", lambda: str(b"\xff", "utf-8")),
    ("randint with b below a", lambda: random.randint(2, 1)),
]
for what, action in cases:
    try:
        action()
        print(what, "did not raise")
    except Exception as e:
        print(what, "->", repr(e), e.args)

# Uncaught, the traceback's last line is the type name alone.
store_fixed()

# Every native operation that walks nested data, on data nested deeper than
# the machine stack allows: each ends in an exception (RuntimeError where it
# recursed), never a crash, and the program goes on.
import io
import json
from collections import namedtuple

import msgpack
from ulab import numpy as np

DEPTH = 200000
Box = namedtuple("Box", "item")


class Sub(tuple):
    pass


def tower(wrap):
    t = ()
    for _ in range(DEPTH):
        t = wrap(t)
    return t


KINDS = [
    ("tuple", lambda t: (t,)),
    ("list", lambda t: [t]),
    ("dict", lambda t: {1: t}),
    ("namedtuple", Box),
    ("tuple subclass", lambda t: Sub((t,))),
]

OPERATIONS = [
    ("==", lambda a, b: a == b),
    ("!=", lambda a, b: a != b),
    ("<", lambda a, b: a < b),
    ("in list", lambda a, b: a in [b]),
    ("in dict", lambda a, b: a in {b: 1}),
    ("in frozenset", lambda a, b: frozenset([a])),
    ("list.index", lambda a, b: [b].index(a)),
    ("sorted", lambda a, b: sorted([a, b])),
    ("hash", lambda a, b: hash(a)),
    ("repr", lambda a, b: repr(a)),
    ("str", lambda a, b: str(a)),
    ("json.dumps", lambda a, b: json.dumps(a)),
    ("msgpack.pack", lambda a, b: msgpack.pack(a, io.BytesIO())),
    ("numpy.array", lambda a, b: np.array(a)),
]

for kind, wrap in KINDS:
    a, b = tower(wrap), tower(wrap)
    for name, op in OPERATIONS:
        try:
            op(a, b)
            print(kind, name, "ended without an error")
        except Exception as e:
            print(kind, name, type(e).__name__, e)
    a = b = None

# A list that holds itself.
loop = []
loop.append(loop)
for name, op in OPERATIONS:
    try:
        op(loop, loop)
        print("self-holding list", name, "ended without an error")
    except Exception as e:
        print("self-holding list", name, type(e).__name__)
print("still running", sum(range(10)))

# A tuple of constants the compiler folds however deep the text nests it:
# the compiler's own walks of it (hash, equality) raise too.
deep = "(" * DEPTH + "1," + ")," * (DEPTH - 1) + ")"
for name, run in [
    ("eval", lambda: eval(deep)),
    ("exec", lambda: exec("x = " + deep + "\ny = " + deep + "\n")),
    ("compile", lambda: compile("def f():\n    return " + deep + "\n", "deep.py", "exec")),
]:
    try:
        run()
        print("constant", name, "ended without an error")
    except Exception as e:
        print("constant", name, type(e).__name__, e)
deep = None
print("still running", sum(range(10)))

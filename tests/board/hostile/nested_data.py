# Native recursion over nested data on the board: comparing, hashing and
# printing data nested past the machine stack ends in RuntimeError (or the
# answer, where the stack holds that depth) and the board goes on; so does
# a MemoryError whose message found no room for its text.
# board: lib full_heap
import gc
import json

from full_heap import dumps_on_full_heap, message_shape


def tower(n):
    t = ()
    for _ in range(n):
        t = (t,)
    return t


def outcome(fn):
    try:
        return fn()
    except RuntimeError:
        return "RuntimeError"


T, U = tower(20000), tower(20000)
print("T == U", outcome(lambda: T == U) in (True, "RuntimeError"))
print("T in {U: 1}", outcome(lambda: T in {U: 1}) in (True, "RuntimeError"))
print("hash(T)", outcome(lambda: hash(T) == hash(U)) in (True, "RuntimeError"))
T = U = None

# Lists that hold themselves nest without end in a little memory.
a, b = [], []
a.append(a)
b.append(b)
for name, fn in [
    ("a == b", lambda: a == b),
    ("a < b", lambda: a < b),
    ("(a,) == (b,)", lambda: (a,) == (b,)),
    ("a in [b]", lambda: a in [b]),
    ("[b].index(a)", lambda: [b].index(a)),
    ("repr(a)", lambda: repr(a)),
    ("json.dumps(a)", lambda: json.dumps(a)),
]:
    print(name, outcome(fn))

# A full heap: the MemoryError of json.dumps prints, with or without its text.
for freed in range(1, 13):
    err = dumps_on_full_heap(freed)
    # Frees the filler here, where no stale copy of a pointer to it on the
    # machine stack is scanned, before the checks allocate.
    gc.collect()
    if err is not None:
        message_shape(err)
    err = None
print("still running")

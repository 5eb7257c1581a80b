# The ways an array or a bytearray grows by a whole object at once, and
# the kinds of object, shared by the growth programs.
import array


def grow_extend(a, data):
    a.extend(data)


def grow_iadd(a, data):
    a += data


def grow_slice(a, data):
    a[1:1] = data


def grow_repeat(a, data):
    a *= len(data) // len(a) + 1


GROWTHS = (("extend", grow_extend), ("+=", grow_iadd), ("slice", grow_slice), ("*=", grow_repeat))
KINDS = (
    ("bytearray", lambda: bytearray(b"ab"), lambda n: bytearray(n)),
    ("array b", lambda: array.array("b", [1, 2]), lambda n: array.array("b", bytes(n))),
    ("array h", lambda: array.array("h", [1, 2]), lambda n: array.array("h", bytes(2 * n))),
)

# Native routines that read the items of a list and convert them (or call
# back) on the way, or convert an argument beside a buffer: each gets an
# item or argument whose conversion empties that list or buffer.  Each ends
# with its result or an exception, never a crash.
import array
import binascii
import io
import struct

import msgpack
from ulab import numpy as np
from ulab import scipy


class Emptier:
    """A number that empties its list when converted."""

    def __init__(self, target, value=1):
        self.target = target
        self.value = value

    def __int__(self):
        self.target[:] = self.target[0:0]
        return self.value

    __index__ = __int__

    def __float__(self):
        self.target[:] = self.target[0:0]
        return float(self.value)


def run(name, fn):
    try:
        print(name, fn())
    except Exception as e:
        print(name, type(e).__name__, e)


def emptying(*items, at=0):
    """A list of the items with an Emptier of it in place `at`."""
    target = list(items)
    target.insert(at, Emptier(target))
    return target


def nested_inner():
    """Rows whose second row empties the outer list."""
    rows = [[1.0, 2.0], [3.0, 4.0]]
    rows[1][0] = Emptier(rows)
    return rows


def nested_row():
    """Rows whose first row empties itself."""
    rows = [[1.0, 2.0], [3.0, 4.0]]
    rows[0][0] = Emptier(rows[0])
    return rows


def assign_all(values):
    a = np.zeros(4)
    a[:] = values
    return a


packed = []


def empty_packed(obj):
    """A msgpack default handler that empties the list being packed."""
    packed.clear()
    return 0


def pack_default():
    packed[:] = [object(), 2, 3]
    stream = io.BytesIO()
    msgpack.pack(packed, stream, default=empty_packed)
    return stream.getvalue()


def pack_into(buffer, offset, *values):
    struct.pack_into("<hh", buffer, offset, *values)
    return buffer


xp = np.array([0.0, 1.0, 2.0])
fp = np.array([0.0, 10.0, 20.0])
c = np.array([[2.0, 0.0], [1.0, 3.0]])
TABLE = (
    ("np.array", lambda: np.array(emptying(2.0, 0.0, 4.0, at=2))),
    ("np.array last", lambda: np.array(emptying(2.0, 3.0, at=2))),
    ("np.array nested outer", lambda: np.array(nested_inner())),
    ("np.array nested row", lambda: np.array(nested_row())),
    ("a[:] = l", lambda: assign_all(emptying(2.0, 3.0, 4.0, at=1))),
    ("polyval", lambda: np.polyval(emptying(2.0, 3.0), 2.0)),
    ("interp", lambda: np.interp(emptying(0.5, 1.5), xp, fp)),
    ("a[l]", lambda: np.array(range(10))[emptying(2, 3)]),
    ("reshape", lambda: np.zeros(4).reshape(emptying(2))),
    ("zeros", lambda: np.zeros(emptying(2))),
    ("cho_solve", lambda: scipy.linalg.cho_solve((c, True), emptying(1.0))),
    ("struct.pack_into value", lambda: (lambda b: pack_into(b, 0, Emptier(b, 7), 8))(bytearray(8))),
    ("struct.pack_into offset", lambda: (lambda b: pack_into(b, Emptier(b, 0), 7, 8))(bytearray(8))),
    ("array append", lambda: (lambda a: (a.append(Emptier(a, 7)), a))(array.array("h", range(9)))),
    ("msgpack default", pack_default),
    ("crc32 start", lambda: (lambda b: binascii.crc32(b, Emptier(b, 0)))(bytearray(64))),
    ("readinto count", lambda: (lambda b: (io.BytesIO(b"abcdef").readinto(b, Emptier(b, 4)), b))(bytearray(64))),
    ("write count", lambda: (lambda b: io.BytesIO().write(b, Emptier(b, 4)))(bytearray(64))),
    ("write offset", lambda: (lambda b: io.BytesIO().write(b, Emptier(b, 2), 4))(bytearray(64))),
)
for name, entry in TABLE:
    run(name, entry)

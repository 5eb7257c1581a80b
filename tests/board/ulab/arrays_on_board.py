# The array modules as a board program sees them: every module imports,
# arrays print as NumPy lays them out (repr and str, each dtype, two
# dimensions, long arrays summarised), views share items with their array,
# a view on bytes cannot be written, and the limits of this board (four
# dimensions, 32-bit floats) and its errors are clear.
import ulab
import ulab.numpy
import ulab.numpy.fft
import ulab.numpy.linalg
import ulab.scipy
import ulab.scipy.linalg
import ulab.scipy.optimize
import ulab.scipy.signal
import ulab.scipy.special
import ulab.utils
from ulab import numpy as np

print(ulab.numpy.fft is np.fft, ulab.scipy.signal is ulab.scipy.signal, ulab.utils is ulab.utils)


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


for dtype in (np.uint8, np.int8, np.uint16, np.int16, np.float, np.bool):
    a = np.array([0, 1, 2], dtype=dtype)
    print(repr(a), a, a.dtype, repr(a.dtype), a.itemsize)
m = np.array([[1.5, 2], [3, -4]])
print(repr(m))
print(m)
print(np.arange(2000, dtype=np.int16))
print(repr(np.zeros((40, 40), dtype=np.uint8)[0:2]))
print(np.linspace(0, 1, 3), np.array(7.5), repr(np.array([], dtype=np.int8)))

a = np.arange(6, dtype=np.int16)
view = a[1:5:2]
view[:] = 9
print("through a view", a)
flipped = np.flip(a)
flipped[0] = -1
print("through a flip", a)
b = bytearray(b"\x01\x02")
np.frombuffer(b, dtype=np.uint8)[0] = 200
print("through frombuffer", list(b))


def write_to_bytes():
    np.frombuffer(b"\x01\x02", dtype=np.uint8)[0] = 5


def float_into_int():
    x = np.ones(2, dtype=np.uint8)
    x += 0.5


attempt("write to bytes", write_to_bytes)
attempt("float items are 32-bit", lambda: (np.zeros(1).itemsize, np.frombuffer(b"\x00\x00\x80\x3f")))
attempt("five dimensions", lambda: np.zeros((1, 1, 1, 1, 1)))
attempt("shape mismatch", lambda: np.ones(3) + np.ones(4))
attempt("not aligned", lambda: np.dot(np.ones((2, 3)), np.ones((2, 3))))
attempt("singular", lambda: np.linalg.inv(np.array([[1.0, 2.0], [2.0, 4.0]])))
attempt("asymmetric eig", lambda: np.linalg.eig(np.array([[1.0, 2.0], [3.0, 4.0]])))
attempt("in-place float into int", float_into_int)
attempt("ambiguous truth", lambda: bool(np.ones(2)))
attempt("bad dtype", lambda: np.zeros(2, dtype=int))
attempt("reshape", lambda: np.arange(6).reshape((4, 2)))
# An int size is a one-dimensional shape, however large.
for make in (np.zeros, np.ones, np.empty):
    attempt("int size 2**30", lambda: make(1 << 30))
attempt("full, int size 2**30", lambda: np.full(1 << 30, 2))
attempt("reshape to int 2**30", lambda: np.arange(6).reshape(1 << 30))
# More items than an array holds: MemoryError names the bytes they would
# take, ValueError says so when that is past any size; no count wraps.
for label, make in (
    ("arange 2**40", lambda: np.arange(2**40)),
    ("arange to 1e30", lambda: np.arange(0, 1e30)),
    ("arange to inf", lambda: np.arange(float("inf"))),
    ("arange to nan", lambda: np.arange(float("nan"))),
    ("arange, step nan", lambda: np.arange(0, 1, float("nan"))),
    ("zeros 2**20 by 2**20", lambda: np.zeros((2**20, 2**20), dtype=np.uint8)),
    ("ones, four axes of 2**31-1", lambda: np.ones((2**31 - 1,) * 4)),
    ("linspace 2**31-1", lambda: np.linspace(0, 1, 2**31 - 1)),
    ("logspace 2**31-1", lambda: np.logspace(0, 1, 2**31 - 1)),
    ("eye 2**20", lambda: np.eye(2**20)),
    ("diag far off the corner", lambda: np.diag(np.ones(2), k=2**31 - 2)),
    ("frombuffer count 2**31-1", lambda: np.frombuffer(b"1234", count=2**31 - 1)),
):
    attempt(label, make)
attempt("empty with a long axis", lambda: (np.zeros((0, 2**31 - 1)).shape, len(np.zeros((2**31 - 1, 0)))))
# No items in rows past counting: each element-wise walk ends at once.
hollow = np.zeros((2**31 - 1, 2**31 - 1, 2**31 - 1, 0))
attempt("element-wise over no items", lambda: (np.sin(hollow).shape, (hollow + hollow).shape, (-hollow).shape,
                                               np.array(hollow, dtype=np.uint8).shape))
attempt("index", lambda: np.arange(3)[3])
attempt("mask shape", lambda: np.arange(3)[np.array([True, False])])
attempt("wrap-around", lambda: (np.array([250], dtype=np.uint8) + np.array([10], dtype=np.uint8),
                                np.array([-32768], dtype=np.int16) - np.array([1], dtype=np.int16)))

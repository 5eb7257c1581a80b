# microcontroller.nvm: length and truth, indexes from either end, slices
# with step 1, and the errors of bad indexes, values and slices.
import array
import microcontroller
import nvm

m = microcontroller.nvm
print(type(m) is nvm.ByteArray, len(m), bool(m))
m[0:4] = b"\x01\x02\x03\x04"
m[-1] = 0x7F
print(m[0], m[3], m[-1], m[len(m) - 1], m[0:4], m[5:2], m[-3:], m[8190:9000])
m[1:3] = bytearray(b"BC")
m[3:5] = memoryview(b"DE")
m[5:7] = array.array("B", [6, 7])
print(m[0:7], type(m[0:7]).__name__)


def put(index, value):
    m[index] = value


def delete(index):
    del m[index]


def show(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


cases = (
    ("index len", lambda: m[len(m)]),
    ("index -len-1", lambda: m[-len(m) - 1]),
    ("index str", lambda: m["0"]),
    ("value 256", lambda: put(0, 256)),
    ("value -1", lambda: put(0, -1)),
    ("value float", lambda: put(0, 1.0)),
    ("short slice", lambda: put(slice(0, 4), b"abc")),
    ("str value", lambda: put(slice(0, 4), "abcd")),
    ("list value", lambda: put(slice(0, 4), [1, 2, 3, 4])),
    ("step 2 read", lambda: m[0:4:2]),
    ("step 2 write", lambda: put(slice(0, 4, 2), b"ab")),
    ("two-byte items", lambda: put(slice(0, 4), array.array("h", [1, 2]))),
    ("delete", lambda: delete(0)),
    ("negation", lambda: -m),
    ("constructor", lambda: nvm.ByteArray()),
)
for label, f in cases:
    show(label, f)
print(m[0:7])

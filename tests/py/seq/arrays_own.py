# array, bytearray and memoryview: where this system's rules differ from
# CPython's.
from array import array


def attempt(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e.args)


# Only unsigned items order; float items never compare by their bytes.
attempt(lambda: array("b", [1, 2]) == array("b", [1, 2]))
attempt(lambda: array("b", [1]) < array("b", [2]))
attempt(lambda: array("B", [1]) < array("B", [2]))
attempt(lambda: array("f", [1]) == array("f", [1]))
attempt(lambda: array("h", [1]) == array("i", [1]))
attempt(lambda: array("h", [1]) == 1)
attempt(lambda: bytearray(b"ab") == "ab")
# Containment searches bytes in a bytearray only.
attempt(lambda: 97 in bytearray(b"a"))
attempt(lambda: b"a" in array("B", [97]))
attempt(lambda: b"a" in memoryview(b"a"))
# Items cannot be deleted, slices need a step of 1, sources must be buffers.
b = bytearray(b"abcd")


def delete():
    del b[0]


attempt(delete)
attempt(lambda: b[::2])
attempt(lambda: bytearray([256]))


def assign_list():
    b[0:1] = [1]


def assign_bytes_to_halfwords():
    h = array("h", [1])
    h[0:1] = b"ab"


def assign_longer_to_view():
    memoryview(b)[0:2] = b"xyz"


attempt(assign_list)
attempt(assign_bytes_to_halfwords)
attempt(assign_longer_to_view)
# Extending takes whole items of a buffer; a rest is left out.
h = array("h", [7])
h.extend(b"\x01\x00\x02")
print(h)
# Casts keep the window on whole items.
attempt(lambda: memoryview(b"abc").cast("h"))
attempt(lambda: memoryview(b"abcde")[1:].cast("h"))
attempt(lambda: memoryview(b"abcd").cast("x"))
attempt(lambda: len(memoryview(array("H", [1, 2, 3, 4]))[2:].cast("I")))
# Half-precision items hold their values.
e = array("e", [1.5, -2])
print(e, bytes(e), e[1])
e[0] = 70000
print(e[0])
# A memoryview has the general printed form.
print(memoryview(b"") * 2, memoryview(bytearray(b"ab")) * 2, repr(memoryview(b"x"))[:12])

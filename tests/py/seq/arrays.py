# array, bytearray and memoryview: what both this system and CPython do.
from array import array

b = bytearray()
for i in range(10):
    b.append(i * 3)
print(b, len(b))
b.extend(b"xyz")
b.extend([65, 66])
b.extend(b)
print(b)
print(bytearray(3), bytearray(b"ab"), bytearray([1, 255]), bytearray("h\u00e9", "utf-8"))
print(array("h", [1, -2, 3]), array("i"), array("B", b"ab"), array("f", [1, 2.5]))
a = array("h", [1, 2])
a.append(-3)
a.extend(array("h", [4]))
print(a, a[-1], len(a), list(a))
a[0] = 100
print(a[1:], a)

# Slice assignment grows, shrinks and copies an object's own bytes.
for start, stop, value in ((1, 3, b"XYZW"), (1, 5, b"X"), (2, 4, b"XY"), (6, 6, b"!"), (0, 6, b"")):
    c = bytearray(b"abcdef")
    c[start:stop] = value
    print(start, stop, c)
c = bytearray(b"abcdef")
c[1:2] = c
print(c)
h = array("h", [1, 2])
h[1:1] = array("h", [7, 8])
print(h)

# Views read and write through and slice without copying.
data = bytearray(b"abcdef")
v = memoryview(data)
v[1] = ord("B")
w = v[2:][1:3]
w[0:2] = b"XY"
print(data, len(w), w[0], list(w), bytes(v[4:]))
ro = memoryview(b"abc")
try:
    ro[0] = 1
except TypeError:
    print("read-only view")
print(memoryview(b"\x01\x00\x00\x00").cast("i")[0], len(memoryview(b"abcd").cast("h")))
print(memoryview(b"ab") == b"ab", bytearray(b"ab") == b"ab", b"ab" == bytearray(b"ab"))
print(bytearray(b"ab") < b"ac", bytearray(b"b") > bytearray(b"ab"), array("B", [1]) <= array("B", [1, 0]))
print(b"ab" in bytearray(b"xaby"), b"ba" in bytearray(b"xaby"))

# Operators.
print(bytearray(b"ab") + b"cd", bytearray(b"ab") * 3, bytearray(b"ab") * -1, array("h", [5]) * 2)
x = bytearray(b"xy")
y = x
x += b"z"
x *= 2
print(x, x is y)
print(array("h", [1]) + array("h", [2]))
for item in memoryview(b"hi"):
    print(item)
print(bool(bytearray()), bool(bytearray(1)))

# bytearray shares the byte-string methods of bytes.
print(bytearray(b"a,b").split(b","), bytearray(b"hi").decode(), bytearray(b"\x01\xab").hex())
print(bytearray(b"xaby").find(b"ab"), bytearray.fromhex("ff"), bytearray(b"  x ").strip(), memoryview(b"\x01").hex())

# Errors.
for make in (lambda: bytearray("abc"), lambda: bytearray(-1), lambda: array("z"), lambda: memoryview(1),
             lambda: array("h", b"abc"), lambda: array("B", [-1])):
    try:
        make()
    except (TypeError, ValueError, OverflowError) as e:
        print(type(e).__name__)

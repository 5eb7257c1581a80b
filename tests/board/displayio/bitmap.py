# displayio.Bitmap: depths from the value count, storage layout through the
# buffer protocol, indexes, fill, dirty, deinit, and the errors.
# board: lib report
from displayio import Bitmap
from report import attempt, setitem, delitem


for size in ((10, 10, 2), (33, 1, 2), (3, 3, 4), (3, 3, 5), (3, 3, 17), (3, 3, 257), (3, 3, 65536)):
    b = Bitmap(*size)
    print(size, "bits", b.bits_per_value, "bytes", len(memoryview(b)), b.width, b.height)
for size in ((1, 1, 65537), (1, 1, 0), (32768, 1, 2), (-1, 1, 2)):
    attempt("Bitmap%r" % (size,), lambda: Bitmap(*size))
attempt("Bitmap(1, 1)", lambda: Bitmap(1, 1))
attempt("Bitmap(1, 1, value_count=2)", lambda: Bitmap(1, 1, 2, value_count=2))

# One bit per value: x = 0 is the most significant bit of the row's first byte.
b = Bitmap(10, 2, 2)
b[0, 0] = 1
b[7, 1] = 1
m = memoryview(b)
print("1-bit bytes", [hex(x) for x in bytes(m)])
print("read", b[0], b[0, 0], b[(7, 1)], b[[7, 1]], b[17])

b = Bitmap(5, 2, 256)
print("8-bit 5 x 2 bytes", len(memoryview(b)), "4 x 2", len(memoryview(Bitmap(4, 2, 256))))
b[4, 1] = 200
print("row padding", list(bytes(memoryview(b)))[8:16])
w = Bitmap(2, 1, 1000)
w[1] = 0xABCD & 0x3FF
print("16-bit", w[1])

for index in (-1, 20, (10, 0), (0, 2), (-1, 0), (1, 2, 3), "a", slice(0, 2)):
    attempt("b2[%r]" % (index,), lambda: Bitmap(10, 2, 2)[index])
attempt("set 2 on 1-bit", lambda: setitem(Bitmap(2, 2, 2), 0, 2))
attempt("set -1", lambda: setitem(Bitmap(2, 2, 2), 0, -1))
attempt("set None", lambda: setitem(Bitmap(2, 2, 2), 0, None))
attempt("del", lambda: delitem(Bitmap(2, 2, 2), 0))

f = Bitmap(5, 3, 4)
f.fill(3)
print("fill 3", [f[i] for i in range(15)])
attempt("fill 4", lambda: f.fill(4))
f.dirty()
f.dirty(8, 8, 2, 2)
f.dirty(x1=1, y2=2)
print("dirty takes keywords")

z = Bitmap(0, 5, 2)
attempt("zero-width width", lambda: z.width)
d = Bitmap(4, 4, 2)
d.deinit()
d.deinit()
for label, action in (("b[0]", lambda: d[0]), ("fill", lambda: d.fill(0)), ("memoryview", lambda: memoryview(d)),
                      ("width", lambda: d.width), ("dirty", lambda: d.dirty())):
    attempt("after deinit " + label, action)

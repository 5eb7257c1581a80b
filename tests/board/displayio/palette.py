# displayio.Palette: sizes, every form of colour, indexes, transparency,
# iteration and the errors.
# board: lib report
from array import array
from displayio import Palette
from report import attempt, setitem, delitem


for count in (0, 32768, 32767, -1):
    attempt("Palette(%d) len" % count, lambda: len(Palette(count)))
attempt("Palette('2')", lambda: Palette("2"))

p = Palette(4)
print("fresh", list(p), bool(Palette(1)), len(p))
for value in ((255, 128, 0), [255, 128, 0], b"\xff\x80\x00", bytearray(b"\xff\x80\x00\x00"), 0xFF8000,
              array("B", [255, 128, 0]), array("b", [-1, 0, 0])):
    p[0] = value
    print(repr(value), hex(p[0]))
for value in (-1, 0x1000000, array("h", [1, 2, 3]), b"\x01\x02", b"\x01\x02\x03\x04\x05", None, 1.5,
              (256, 0, 0), ("a", 0, 0)):
    attempt("store %r" % (value,), lambda: setitem(p, 1, value))
print("entry 1 kept", hex(p[1]))

p[3] = 0x123456
print("p[-1]", hex(p[-1]))
attempt("p[4]", lambda: p[4])
attempt("p['a']", lambda: p["a"])
attempt("p[0:2]", lambda: p[0:2])
attempt("del p[0]", lambda: delitem(p, 0))

p.make_transparent(2)
print("transparent", [p.is_transparent(i) for i in range(4)])
p.make_opaque(2)
print("opaque again", p.is_transparent(2))
attempt("make_transparent(-1)", lambda: p.make_transparent(-1))
attempt("make_transparent(4)", lambda: p.make_transparent(4))
attempt("is_transparent('0')", lambda: p.is_transparent("0"))

print("dither", Palette(2).dither, Palette(2, dither=True).dither)
p.dither = [1]
print("dither after setting [1]", p.dither)

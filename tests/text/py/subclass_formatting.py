# Instances of classes derived from int, float and str format by their
# native value in str.format, f-strings and the % operator of str and bytes
# (%s of a bytes subclass in a bytes format too), and bytes(n) / bytearray(n)
# take an int subclass instance as a count.  The class's own __str__ and
# __repr__ still answer for the text conversions.


class I(int):
    pass


class F(float):
    pass


class Shown(int):
    def __str__(self):
        return "shown"

    def __repr__(self):
        return "Shown!"


class S(str):
    pass


class ShownText(str):
    def __str__(self):
        return "shown"


class B(bytes):
    pass


class AsBytes(int):
    def __bytes__(self):
        return b"own"


def attempt(f):
    try:
        return repr(f())
    except Exception as e:
        return type(e).__name__


values = [I(3), I(-255), I(0), I(10**20), F(1.5), F(-2.75), F(0.5), Shown(7)]

format_specs = ["", "5", "<6", "^7", "=+8", "08", "x", "#X", "o", "#b", "c", "d", "n", ",",
                ".2f", "10.3e", "g", "%", ".1%", "+d", "s"]
for spec in format_specs:
    print(repr(spec), [attempt(lambda: ("{:" + spec + "}").format(v)) for v in values])

percent_specs = ["%d", "%5i", "%-4u", "%x", "%#X", "%o", "%#o", "%c", "%.1f", "%e", "%g", "%+05d",
                 "%s", "%r", "%5s"]
for spec in percent_specs:
    print(repr(spec), [attempt(lambda: spec % v) for v in values])
    print(repr(spec), [attempt(lambda: spec % (v,)) for v in values[:3]])

print(f"{I(42):>6}|{F(2.5):.3f}|{I(255):#x}|{Shown(7)}|{Shown(7)!r}|{Shown(7):4}|")
print("{0} {0!s} {0!r} {0:d}".format(Shown(9)))
print("%(a)d %(b).2f" % {"a": I(1), "b": F(2.0)})
print("%*d|%.*f" % (I(5), I(7), I(2), F(3.14159)))
print(attempt(lambda: "%c" % I(0x263A)), attempt(lambda: "{:c}".format(I(0x110000))))

for spec in ["%d", "%x", "%c", "%5d"]:
    print("bytes", repr(spec), [attempt(lambda: spec.encode() % v) for v in [I(65), I(-3), F(66.9)]])

for count in [I(0), I(2), I(5), I(-1), AsBytes(2)]:
    print("count", attempt(lambda: bytes(count)), attempt(lambda: bytearray(count)))
print(attempt(lambda: bytes(I(2), "utf-8")), attempt(lambda: bytearray(I(2), "utf-8")))
print(bytes([I(1), I(255)]), bytearray([I(2)]))

for spec in ["{:5}|", "{:>5}|", "{:^6}|", "{:.1}|", "{!r:>6}|", "{}|", "{:s}|"]:
    print(repr(spec), [attempt(lambda: spec.format(v)) for v in [S("ab"), ShownText("ab"), B(b"ab")]])
for spec in ["%c", "%5s|", "%-4r|"]:
    print(repr(spec), [attempt(lambda: spec % v) for v in [S("a"), ShownText("a"), B(b"a")]])
print(f"{S('ab'):*^6}|", b"%s|%5s|%s" % (B(b"ab"), B(b"c"), b"d"))

# struct formats are read once and reused: the same text as str or bytes,
# texts that differ after a zero byte, formats longer than the reused ones,
# and values whose conversion packs other formats in the middle of a pack.
import struct


def attempt(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e.args)


for fmt in ["<hH", b"<hH", "<hH", ">hH", "<hH\x00q", "<hH\x00b", "@bi", "@bi"]:
    attempt(lambda: (struct.calcsize(fmt), struct.pack(fmt, -2, 3)))
long_fmt = "<" + "bh" * 20 + "3s"
values = [i if i % 2 == 0 else -i * 100 for i in range(40)] + [b"end"]
packed = struct.pack(long_fmt, *values)
print(struct.calcsize(long_fmt), len(packed), list(struct.unpack(long_fmt, packed)) == values)
native_long = "@" + "bq" * 17
print(struct.calcsize(native_long), struct.unpack(native_long, struct.pack(native_long, *range(34)))[-3:])
for fmt in ["123456789x", "1234567890x", "99999999999x", "3", "<3", "2s0h", "<b0hx"]:
    attempt(lambda: struct.calcsize(fmt))
attempt(lambda: struct.unpack("<2s0hx", b"ab\x00"))
attempt(lambda: struct.pack("<b3x2h", 1, 2, 3))


class Sneaky:
    # Packs other formats (enough to replace every reused one) while its own
    # value is taken.
    def __init__(self, value):
        self.value = value

    def __float__(self):
        for fmt in ["<i", ">q", "<hh", "<B", ">I", "@b"]:
            struct.pack(fmt, *([1] * (len(fmt) - 1)))
        return self.value


attempt(lambda: struct.pack("<fbd", Sneaky(-5.0), 7, Sneaky(0.5)))
buf = bytearray(20)
attempt(lambda: struct.pack_into("@bfd", buf, 2, 1, Sneaky(-2.0), Sneaky(300.0)))
print(buf)
attempt(lambda: struct.pack("<ff", Sneaky(1.0)))
attempt(lambda: struct.pack("<fh", Sneaky(1.0), 70000))

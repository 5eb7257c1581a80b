# struct: sizes with the board's alignment, the format grammar, the value
# and buffer checks and their errors, where this system differs from
# CPython.
import struct


def attempt(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e.args)


for fmt in ["@bi", "<bi", "@ib", "@bq", "@3si", "@i3s", "", "=5s", "bd", "@hq", "!hi", "0s", "x", "4x", "bxh", "2e",
            "@bl", "@bL", "@0i", "10s2H", b"<H", "Ib"]:
    attempt(lambda: struct.calcsize(fmt))
for fmt in ["=i", "i i", "3", "c", "?", "n", "P", "<<i", "b@", 1]:
    attempt(lambda: struct.calcsize(fmt))

attempt(lambda: struct.pack(">hH", -2, 65535))
attempt(lambda: struct.pack("<2x3s", b"ab"))
attempt(lambda: struct.pack("3s", b"abcdef"))
attempt(lambda: struct.pack("s", b""))
attempt(lambda: struct.pack("2s", bytearray(b"x")))
attempt(lambda: struct.pack("@bq", 1, -1))
attempt(lambda: struct.pack("<e2f", 1.5, 0.1, -2.5))
attempt(lambda: struct.pack("<d", 0.1))
attempt(lambda: struct.pack("<Q", 2 ** 64 - 1))
attempt(lambda: struct.pack("<q", -2 ** 63))
attempt(lambda: struct.pack("BB", 1))
attempt(lambda: struct.pack("BB", 1, 2, 3))
attempt(lambda: struct.pack("B", 256))
attempt(lambda: struct.pack("B", -1))
attempt(lambda: struct.pack("<Q", 2 ** 64))
attempt(lambda: struct.pack("<q", 2 ** 63))
attempt(lambda: struct.pack("h", 40000))
attempt(lambda: struct.pack("s", 1))
attempt(lambda: struct.pack("i", "1"))
attempt(lambda: struct.pack("f", "1"))
attempt(lambda: struct.pack())

attempt(lambda: struct.unpack("<2sxh", b"ab\x00\x01\x00"))
attempt(lambda: struct.unpack("0s", b""))
attempt(lambda: struct.unpack("<h", b"\x01"))
attempt(lambda: struct.unpack("<h", b"\x01\x00\x00"))
attempt(lambda: struct.unpack("<h", b"\x01\x00", "ignored"))
attempt(lambda: struct.unpack("<bBhHiIqQ", bytes(range(0x80, 0x80 + 1 + 1 + 2 + 2 + 4 + 4 + 8 + 8))))
attempt(lambda: struct.unpack("<d", struct.pack("<d", 0.1))[0] == 0.1)
attempt(lambda: struct.unpack("<e", b"\x00\x7c"))
attempt(lambda: struct.unpack("@bi", bytes(8)))
attempt(lambda: struct.unpack("<h", 1))
attempt(lambda: struct.unpack_from("<h", b"\x01\x00\x02", offset=-2))
attempt(lambda: struct.unpack_from("<h", b"\x01\x00\x02", 1))
attempt(lambda: struct.unpack_from(buffer=b"\x01\x00\x02", format="<H", offset=1))
attempt(lambda: struct.unpack_from("<i", b"\x00" * 3))
attempt(lambda: struct.unpack_from("<b", b"\x05", offset=-2))
attempt(lambda: struct.unpack_from("<b", b"\x05", 5))
attempt(lambda: struct.unpack_from("<2b", b"\x05\x06\x07"))

buf = bytearray(4)
attempt(lambda: struct.pack_into("<i", buf, 1, 7))
attempt(lambda: struct.pack_into("<i", buf, -5, 7))
buf = bytearray(b"\xff" * 4)
attempt(lambda: struct.pack_into("<bb", buf, 0, 1, 2, 3))
print(buf)
buf = bytearray(b"\xff" * 10)
struct.pack_into("@bi", buf, 1, 1, 2)
print(buf)
struct.pack_into("<h", buf, -2, -1)
print(buf)
attempt(lambda: struct.pack_into("<h", b"ab", 0, 1))
attempt(lambda: struct.pack_into("<h", bytearray(2), 0))

# struct packing: records in the standard sizes packed, unpacked, packed
# into a buffer at offsets and read back from it.
import struct

FORMAT = "<hHiIq4sbBf"


def main():
    size = struct.calcsize(FORMAT)
    buf = bytearray(size * 64)
    total = 0
    for round_ in range(10000):
        for i in range(64):
            rec = struct.pack(FORMAT, -i, i * 3, -i * 1000, i * 70000, -(i << 33), b"ab%02d" % i, -i, i, i * 0.5)
            values = struct.unpack(FORMAT, rec)
            struct.pack_into(FORMAT, buf, i * size, *values)
            total += values[1] + values[4] % 1000 + len(values[5])
        for i in range(0, 64, 3):
            total += struct.unpack_from(FORMAT, buf, i * size)[3] % 97
    print(total)


main()

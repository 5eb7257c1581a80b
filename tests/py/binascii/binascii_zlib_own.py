# binascii and zlib: lenient Base64, the hex and CRC-32 tables, and the
# error codes and output growth of zlib.decompress, where this system
# differs from CPython.
import binascii
import zlib


def attempt(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e.args)


attempt(lambda: binascii.hexlify(b"\x01\xab"))
attempt(lambda: binascii.hexlify(b"\x01\xab", "-"))
attempt(lambda: binascii.hexlify(b"\x01\xab", ":="))
attempt(lambda: binascii.hexlify(b"\x01\xab", b""))
attempt(lambda: binascii.hexlify(b""))
attempt(lambda: binascii.hexlify("\xe9"))
attempt(lambda: binascii.hexlify(b"a", 1))
attempt(lambda: binascii.hexlify(1))
attempt(lambda: binascii.unhexlify("01 ab"))
attempt(lambda: binascii.unhexlify(b"01AB"))
attempt(lambda: binascii.unhexlify(b" 01\tab\n"))
attempt(lambda: binascii.unhexlify("0 1"))
attempt(lambda: binascii.unhexlify("abc"))
attempt(lambda: binascii.unhexlify("zz"))

for text in [b"YWJj", b"YW\nJj!", b"YQ==", b"YWI=", b"YQ", b"YQ=", b"YQ==garbage", b"Y=Q==", b"YQ=x=", b"", b"====",
             b"YWJj\n", "YWJj", b"Y W J j", b"YWJjZA=", b"YWJjZA==", b"YWJjZGU=", b"YW=Jj"]:
    attempt(lambda: binascii.a2b_base64(text))
attempt(lambda: binascii.b2a_base64(b"abc"))
attempt(lambda: binascii.b2a_base64(b"a", newline=False))
attempt(lambda: binascii.b2a_base64(b"ab", False))
attempt(lambda: binascii.b2a_base64(b""))
attempt(lambda: binascii.b2a_base64(bytes(range(250, 256))))
attempt(lambda: binascii.b2a_base64("abc"))
attempt(lambda: binascii.b2a_base64(data=b"a"))

attempt(lambda: hex(binascii.crc32(b"123456789")))
attempt(lambda: binascii.crc32(b"6789", binascii.crc32(b"12345")) == binascii.crc32(b"123456789"))
attempt(lambda: binascii.crc32(b""))
attempt(lambda: hex(binascii.crc32(b"", 0xFFFFFFFF)))
attempt(lambda: hex(binascii.crc32(b"a", -1)))
attempt(lambda: hex(binascii.crc32(b"a", 2 ** 40 + 5)))
attempt(lambda: binascii.crc32("a"))
attempt(lambda: binascii.crc32(bytearray(b"123456789")) == binascii.crc32(memoryview(b"123456789")))
# Many pieces in one call (the host's zlib.crc32 gives 0xbb9cf916).
attempt(lambda: hex(binascii.crc32(bytes(range(256)) * 300)))

# Streams made by the host's zlib (level 9 of b"hello " * 4 and of 3000
# zero bytes, a 100-fold expansion, in zlib, raw and gzip framing).
Z = b'x\xda\xcbH\xcd\xc9\xc9W\xc8\xc0 \x01p\xd4\x08\xd1'
RAW = Z[2:-4]
GZ = b'\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03' + RAW + b'\xd6A\xe2\xd0\x18\x00\x00\x00'
BIG = b'x\xda\xed\xc11\x01\x00\x00\x00\xc2\xa0\xf5Om\r\x0f\xa0\x00\x00\x80w\x03\x0b\xb8\x00\x01'
for wbits in [0, 8, 15, -1, -15, 16, 31, 47, 2 ** 32 - 1, 2 ** 32 + 16]:
    for stream in [Z, RAW, GZ]:
        attempt(lambda: zlib.decompress(stream, wbits))
out = zlib.decompress(BIG)
print(type(out).__name__, len(BIG), len(out), out == bytearray(3000))
attempt(lambda: zlib.decompress(b""))
attempt(lambda: zlib.decompress(b"", -15))
attempt(lambda: zlib.decompress(Z[:-1]))
attempt(lambda: zlib.decompress(Z[:-4]))
attempt(lambda: zlib.decompress(Z[:-6]))
attempt(lambda: zlib.decompress(Z[:-1] + bytes([Z[-1] ^ 1])))
attempt(lambda: zlib.decompress(GZ[:-1] + bytes([GZ[-1] ^ 1]), 31))
attempt(lambda: zlib.decompress(GZ[:-5] + bytes([GZ[-5] ^ 1]) + GZ[-4:], 31))
attempt(lambda: zlib.decompress(Z + b"trailing"))
attempt(lambda: zlib.decompress(b"\x78\x9d" + Z[2:]))   # check value not a multiple of 31
attempt(lambda: zlib.decompress(b"\x79\x9c" + Z[2:]))   # method 9
attempt(lambda: zlib.decompress(b"\x88\x98" + Z[2:]))   # window 64 KiB
attempt(lambda: zlib.decompress(b"\x78\xbb" + Z[2:]))   # preset dictionary
attempt(lambda: zlib.decompress(b"\x1f\x8b\x09" + GZ[3:], 31))
attempt(lambda: zlib.decompress(GZ[:3] + b"\x20" + GZ[4:], 31))
attempt(lambda: zlib.decompress(b"\x07", -15))            # block type 3
attempt(lambda: zlib.decompress(b"\x01\x01\x00\x00\x00a", -15))  # stored length and complement disagree
attempt(lambda: zlib.decompress(b"\x01\x01\x00\xfe\xffa", -15))
attempt(lambda: zlib.decompress(b"\x03\x00", -15))       # an empty fixed block
attempt(lambda: zlib.decompress(b"\x03\x02\x00", -15))  # a back-reference before the first byte
attempt(lambda: zlib.decompress(Z, 0, 99999))
attempt(lambda: zlib.decompress(Z, wbits=0))
attempt(lambda: zlib.decompress("abc"))
attempt(lambda: zlib.crc32)

# bitmaptools pixel transfer: arrayblit from arrays and bytes, readinto of
# packed rows from a stream in every packing, blit between and within
# bitmaps on the row path and the pixel path, and their errors.
# board: lib report
import array
import io

import bitmaptools
from displayio import Bitmap
from report import attempt


def rows(bitmap):
    return [[bitmap[x, y] for x in range(bitmap.width)] for y in range(bitmap.height)]


def show(bitmap, fmt="%x"):
    for row in rows(bitmap):
        print(" ".join(fmt % v for v in row))


print("arrayblit")
b = Bitmap(4, 2, 16)
bitmaptools.arrayblit(b, array.array("H", [0x11, 0x12, 0x1F, 0x20, 0x3, 0x4]), 1, 0, 4, 2, skip_index=0x12)
show(b)
b = Bitmap(3, 1, 256)
bitmaptools.arrayblit(b, b"\x07\x08\x09")
show(b)
attempt("too few", lambda: bitmaptools.arrayblit(b, b"\x01\x02"))
bitmaptools.arrayblit(b, b"", 1, 0, 1, 1)  # x2 = x1: nothing
attempt("not a buffer", lambda: bitmaptools.arrayblit(b, 5))
attempt("x2 past", lambda: bitmaptools.arrayblit(b, b"\x01" * 9, 0, 0, 4))

print("readinto")
one = Bitmap(10, 1, 2)
bitmaptools.readinto(one, io.BytesIO(b"\x01\x00\x00\x00"), 1, element_size=4)
print("1 bit", rows(one))
bitmaptools.readinto(one, io.BytesIO(b"\x01\x02\x00\x00"), 1, element_size=4, reverse_pixels_in_element=True)
print("1 bit reversed", rows(one))
two = Bitmap(4, 1, 4)
bitmaptools.readinto(two, io.BytesIO(b"\xe4"), 2)
print("2 bits", rows(two))
four = Bitmap(3, 1, 16)
bitmaptools.readinto(four, io.BytesIO(b"\x21\x03"), 4)
print("4 bits", rows(four))
bitmaptools.readinto(four, io.BytesIO(b"\x21\x03"), 4, reverse_pixels_in_element=True)
print("4 bits reversed", rows(four))
word = Bitmap(1, 1, 65536)
bitmaptools.readinto(word, io.BytesIO(b"\x12\x34"), 16)
print("16 bits %x" % word[0, 0])
bitmaptools.readinto(word, io.BytesIO(b"\x12\x34"), 16, element_size=2, swap_bytes_in_element=True)
print("16 bits swapped %x" % word[0, 0])
bitmaptools.readinto(word, io.BytesIO(b"\x12\x34\x56"), 24)
print("24 bits masked to 16 %x" % word[0, 0])
bitmaptools.readinto(word, io.BytesIO(b"\x78\x56\x34\x12"), 32, element_size=4, swap_bytes_in_element=True)
print("32 bits swapped, masked %x" % word[0, 0])
tall = Bitmap(2, 3, 256)
stream = io.BytesIO(bytes(range(1, 7)) + b"rest")
bitmaptools.readinto(tall, stream, 8, reverse_rows=True)
print("reverse rows", rows(tall), stream.read())
tall = Bitmap(2, 3, 256)
attempt("one byte short", lambda: bitmaptools.readinto(tall, io.BytesIO(bytes(range(1, 6))), 8))
print("rows before the short one", rows(tall))
attempt("element_size 3", lambda: bitmaptools.readinto(tall, io.BytesIO(), 8, element_size=3))
attempt("bits 3", lambda: bitmaptools.readinto(tall, io.BytesIO(), 3))
attempt("24 bits in 2", lambda: bitmaptools.readinto(tall, io.BytesIO(), 24, element_size=2))
attempt("not a stream", lambda: bitmaptools.readinto(tall, 5, 8))

print("blit")
src = Bitmap(3, 2, 16)
for i, v in enumerate([1, 2, 3, 4, 0, 6]):
    src[i % 3, i // 3] = v
dst = Bitmap(5, 3, 16)
dst.fill(9)
bitmaptools.blit(dst, src, 1, 1)
show(dst)
dst.fill(9)
bitmaptools.blit(dst, src, 3, 2, skip_source_index=0)
show(dst)
dst.fill(9)
dst[1, 1] = 0
bitmaptools.blit(dst, src, 0, 0, skip_dest_index=9)
show(dst)
bitmaptools.blit(dst, src, 5, 3)  # at the far corner: nothing
bitmaptools.blit(dst, src, 0, 0, 1, 1, 3, 2)
show(dst)

# Shifting a region right and down by one inside one bitmap, with and
# without skip indices (pixel path and row path), gives the same result.
for skip in (None, 99):
    b = Bitmap(4, 4, 256)
    for i in range(16):
        b[i % 4, i // 4] = i + 1
    if skip is None:
        bitmaptools.blit(b, b, 1, 1, 0, 0, 3, 3)
    else:
        bitmaptools.blit(b, b, 1, 1, 0, 0, 3, 3, skip_source_index=skip)
    print("shift", skip, rows(b))
    b2 = Bitmap(4, 4, 256)
    for i in range(16):
        b2[i % 4, i // 4] = i + 1
    bitmaptools.blit(b2, b2, 0, 0, 1, 1, 4, 4, skip_dest_index=skip)
    print("shift back", skip, rows(b2))

attempt("x past", lambda: bitmaptools.blit(dst, src, 6, 0))
attempt("y negative", lambda: bitmaptools.blit(dst, src, 0, -1))
attempt("x2 past", lambda: bitmaptools.blit(dst, src, 0, 0, 0, 0, 4, 1))
attempt("deeper source", lambda: bitmaptools.blit(Bitmap(2, 2, 2), src, 0, 0))
attempt("source not bitmap", lambda: bitmaptools.blit(dst, "src", 0, 0))

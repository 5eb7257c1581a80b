# bitmaptools alphablend and dither: the values the blend rules give for
# L8 and the RGB565 family (factors, masks, skips, Screen, byte-swapped
# spaces), the dithered bits of both kernels, the enum members, and the
# errors of both functions.
# board: lib report
import bitmaptools
from bitmaptools import BlendMode, DitherAlgorithm
from displayio import Bitmap, Colorspace
from report import attempt


def filled(w, h, value_count, values):
    b = Bitmap(w, h, value_count)
    for i, v in enumerate(values):
        b[i % w, i // w] = v
    return b


def values(b):
    return [b[i % b.width, i // b.width] for i in range(b.width * b.height)]


print(BlendMode.Normal, BlendMode.Screen, DitherAlgorithm.Atkinson, DitherAlgorithm.FloydStenberg)

print("L8")
s1 = filled(3, 1, 256, [0, 255, 200])
s2 = filled(3, 1, 256, [255, 0, 100])
d = Bitmap(3, 1, 256)
bitmaptools.alphablend(d, s1, s2, Colorspace.L8)
print("defaults", values(d))
bitmaptools.alphablend(d, s1, s2, Colorspace.L8, 1.0)
print("factor 1.0 alone", values(d))
full = filled(1, 1, 256, [255])
one = Bitmap(1, 1, 256)
bitmaptools.alphablend(one, full, full, Colorspace.L8, 1.0, 1.0, blendmode=BlendMode.Screen)
print("screen of 255s", values(one))
bitmaptools.alphablend(d, s1, s2, Colorspace.L8, 0.0, 0.0)
print("both factors 0", values(d))
mask = filled(3, 1, 256, [0, 255, 128])
bitmaptools.alphablend(d, s1, s2, Colorspace.L8, mask=mask)
print("mask 0, 255, 128", values(d))
d = filled(3, 1, 256, [7, 7, 7])
bitmaptools.alphablend(d, s1, s2, Colorspace.L8, skip_source1_index=255, skip_source2_index=0x1FF)
print("skips", values(d))

print("RGB565")
red, blue = 0xF800, 0x001F
s1 = filled(2, 1, 65536, [red, 0xFFFF])
s2 = filled(2, 1, 65536, [blue, 0x0000])
d = filled(2, 1, 65536, [0x1234, 0x1234])
bitmaptools.alphablend(d, s1, s2, Colorspace.RGB565)
print("defaults %04x %04x" % tuple(values(d)))
bitmaptools.alphablend(d, s1, s2, Colorspace.RGB565, 0.0, 0.0)
print("both factors 0 %04x %04x" % tuple(values(d)))
bitmaptools.alphablend(d, s1, s2, Colorspace.RGB565, 1.0, 1.0, blendmode=BlendMode.Screen)
print("screen %04x %04x" % tuple(values(d)))
bitmaptools.alphablend(d, s1, s2, Colorspace.RGB565, skip_source2_index=blue)
print("source 1 alone at 0.5 %04x %04x" % tuple(values(d)))


def swap(v):
    return ((v << 8) | (v >> 8)) & 0xFFFF


# The swapped spaces give the byte-exchanged result of the plain one.
pairs = [(0xF800, 0x07E0), (0x1234, 0xABCD), (0xFFFF, 0x0841)]
a = filled(3, 1, 65536, [p for p, _ in pairs])
b = filled(3, 1, 65536, [q for _, q in pairs])
plain = Bitmap(3, 1, 65536)
bitmaptools.alphablend(plain, a, b, Colorspace.RGB565, 0.7, 0.4, skip_source1_index=0x1234)
sa = filled(3, 1, 65536, [swap(p) for p, _ in pairs])
sb = filled(3, 1, 65536, [swap(q) for _, q in pairs])
swapped = Bitmap(3, 1, 65536)
bitmaptools.alphablend(swapped, sa, sb, Colorspace.BGR565_SWAPPED, 0.7, 0.4, skip_source1_index=0x1234)
print("swapped agrees", [swap(v) for v in values(swapped)] == values(plain), ["%04x" % v for v in values(plain)])

print("alphablend errors")
l8 = Bitmap(2, 2, 256)
attempt("sizes", lambda: bitmaptools.alphablend(l8, l8, Bitmap(2, 1, 256), Colorspace.L8))
attempt("depths", lambda: bitmaptools.alphablend(l8, l8, Bitmap(2, 2, 16), Colorspace.L8))
attempt("RGB on 8 bits", lambda: bitmaptools.alphablend(l8, l8, l8, Colorspace.RGB565))
w = Bitmap(2, 2, 65536)
attempt("L8 on 16 bits", lambda: bitmaptools.alphablend(w, w, w, Colorspace.L8))
attempt("RGB888", lambda: bitmaptools.alphablend(w, w, w, Colorspace.RGB888))
attempt("RGB555", lambda: bitmaptools.alphablend(w, w, w, Colorspace.RGB555))
attempt("mask size", lambda: bitmaptools.alphablend(l8, l8, l8, Colorspace.L8, mask=Bitmap(1, 2, 256)))
attempt("mask depth", lambda: bitmaptools.alphablend(l8, l8, l8, Colorspace.L8, mask=Bitmap(2, 2, 16)))
attempt("colorspace int", lambda: bitmaptools.alphablend(l8, l8, l8, 9))
attempt("blendmode", lambda: bitmaptools.alphablend(l8, l8, l8, Colorspace.L8, blendmode=1))

print("dither")
grey = filled(4, 1, 256, [128] * 4)
bits = Bitmap(4, 1, 2)
bitmaptools.dither(bits, grey, Colorspace.L8, DitherAlgorithm.FloydStenberg)
print("FS 128", values(bits))
for level in (0, 255):
    src = filled(10, 3, 256, [level] * 30)
    dst = Bitmap(10, 3, 2)
    bitmaptools.dither(dst, src, Colorspace.L8)
    print("constant", level, values(dst))
ramp = filled(8, 4, 256, [(x * 255) // 7 for x in range(8)] * 4)
for algorithm in (DitherAlgorithm.Atkinson, DitherAlgorithm.FloydStenberg):
    dst = Bitmap(8, 4, 2)
    bitmaptools.dither(dst, ramp, Colorspace.L8, algorithm)
    print(algorithm)
    for y in range(4):
        print("".join("#" if dst[x, y] else "." for x in range(8)))
tall = filled(1, 5, 256, [100] * 5)
dst = Bitmap(1, 5, 65536)
bitmaptools.dither(dst, tall, Colorspace.L8, DitherAlgorithm.FloydStenberg)
print("one column into 16 bits", values(dst))
rgb = filled(3, 1, 65536, [0xFFFF, 0xF800, 0x001F])
dst = Bitmap(3, 1, 2)
bitmaptools.dither(dst, rgb, Colorspace.RGB565)
print("rgb565", values(dst))
bitmaptools.dither(dst, filled(3, 1, 65536, [0xFFFF, 0x00F8, 0x1F00]), Colorspace.RGB565_SWAPPED)
print("rgb565 swapped", values(dst))

print("dither errors")
attempt("sizes", lambda: bitmaptools.dither(Bitmap(2, 1, 2), grey, Colorspace.L8))
attempt("dest depth", lambda: bitmaptools.dither(Bitmap(4, 1, 256), grey, Colorspace.L8))
attempt("RGB from 8 bits", lambda: bitmaptools.dither(Bitmap(4, 1, 2), grey, Colorspace.RGB565))
attempt("L8 from 16 bits", lambda: bitmaptools.dither(Bitmap(1, 1, 2), Bitmap(1, 1, 65536), Colorspace.L8))
attempt("RGB888", lambda: bitmaptools.dither(Bitmap(4, 1, 2), grey, Colorspace.RGB888))
attempt("algorithm", lambda: bitmaptools.dither(Bitmap(4, 1, 2), grey, Colorspace.L8, 0))

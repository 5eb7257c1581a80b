# bitmapfilter: what each filter does to RGB565 pixels (stored most
# significant byte first), masks, the weight types, and every error.
# board: lib report
import bitmapfilter
from bitmapfilter import ChannelMixer, ChannelMixerOffset, ChannelScale, ChannelScaleOffset
from displayio import Bitmap, Palette
from report import attempt


def swap(v):
    return ((v << 8) | (v >> 8)) & 0xFFFF


def image(w, h, pixels):
    b = Bitmap(w, h, 65536)
    for i, p in enumerate(pixels):
        b[i % w, i // w] = swap(p)
    return b


def pixels(b):
    return ["%04x" % swap(b[i % b.width, i // b.width]) for i in range(b.width * b.height)]


def rgb(r, g, b):
    return (r << 11) | (g << 5) | b


SAMPLE = [rgb(31, 0, 0), rgb(0, 63, 0), rgb(0, 0, 31), rgb(10, 20, 30), 0xFFFF, 0x0000]

print("morph")
b = image(3, 2, SAMPLE)
print("identity", bitmapfilter.morph(b, [0, 0, 0, 0, 1, 0, 0, 0, 0]) is b, pixels(b) == ["%04x" % p for p in SAMPLE])
b = image(3, 2, SAMPLE)
bitmapfilter.morph(b, [1], mul=0.5)
print("1x1 at half", pixels(b))
b = image(2, 1, [0, 0])
bitmapfilter.morph(b, [1], add=1 / 63)
print("add 1/63 on black", pixels(b))
b = image(3, 1, [rgb(0, 0, 0), rgb(30, 60, 30), rgb(0, 0, 0)])
bitmapfilter.morph(b, [1, 1, 1, 1, 1, 1, 1, 1, 1])
print("box blur", pixels(b))
b = image(3, 1, [rgb(0, 0, 0), rgb(30, 60, 30), rgb(0, 0, 0)])
bitmapfilter.morph(b, [1, 1, 1, 1, 1, 1, 1, 1, 1], threshold=True)
print("threshold", pixels(b))
b = image(3, 1, [rgb(0, 0, 0), rgb(30, 60, 30), rgb(0, 0, 0)])
bitmapfilter.morph(b, [-1, 0, 1, -2, 0, 2, -1, 0, 1])
print("weights summing to 0 scale by 1", pixels(b))
b = image(3, 2, SAMPLE)
mask = Bitmap(2, 1, 2)
mask[0, 0] = 1
bitmapfilter.morph(b, [1], mul=0.0, mask=mask)
print("mask protects (0,0) only", pixels(b))
attempt("4 weights", lambda: bitmapfilter.morph(b, [1, 1, 1, 1]))
attempt("8 weights", lambda: bitmapfilter.morph(b, [1] * 8))
attempt("float weight", lambda: bitmapfilter.morph(b, [0.5]))
attempt("8-bit bitmap", lambda: bitmapfilter.morph(Bitmap(2, 2, 256), [1]))
attempt("mask type", lambda: bitmapfilter.morph(b, [1], mask=5))

print("mix")
b = image(3, 2, SAMPLE)
bitmapfilter.mix(b, ChannelScale(1, 1, 1))
print("scale 1", pixels(b) == ["%04x" % p for p in SAMPLE])
b = image(2, 1, [0, rgb(1, 0, 0)])
bitmapfilter.mix(b, ChannelScaleOffset(1, 1, 1, 1, 0, 0))
print("red offset 1", pixels(b))
b = image(3, 2, SAMPLE)
bitmapfilter.mix(b, ChannelMixer(0, 0, 1, 0, 1, 0, 1, 0, 0))
print("red and blue exchanged", pixels(b))
b = image(1, 1, [rgb(10, 20, 30)])
bitmapfilter.mix(b, ChannelMixerOffset(0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0))
print("halves", pixels(b))
print(ChannelScale(1, 2, 3), ChannelMixer(*range(9)).gb)
attempt("plain tuple", lambda: bitmapfilter.mix(b, (1.0, 1.0, 1.0)))
attempt("text field", lambda: bitmapfilter.mix(b, ChannelScale(1, "a", 1)))

print("solarize")
b = image(3, 1, [0xFFFF, rgb(10, 20, 10), rgb(31, 50, 0)])
bitmapfilter.solarize(b)
print("default", pixels(b))
b = image(1, 1, [0xFFFF])
bitmapfilter.solarize(b, threshold=1.0)
print("threshold 1.0", pixels(b))

print("lookup")
b = image(3, 2, SAMPLE)
bitmapfilter.lookup(b, lambda x: 1 - x)
print("inverted", pixels(b))
calls = []


def red(x):
    calls.append("r")
    return x


def blue(x):
    calls.append("b")
    return 0


b = image(1, 1, [rgb(10, 20, 30)])
bitmapfilter.lookup(b, (red, lambda x: 2.0, blue))
print("per channel, green clamped", pixels(b), "".join(calls[:6]), len(calls))
b = image(1, 1, [rgb(10, 20, 30)])
bitmapfilter.lookup(b, lambda x: -1.0)
print("below range clamped", pixels(b))
attempt("2-tuple", lambda: bitmapfilter.lookup(b, (red, blue)))


def fails(x):
    raise OSError(5)


b = image(1, 1, [rgb(10, 20, 30)])
attempt("curve raises", lambda: bitmapfilter.lookup(b, fails))
print("unchanged", pixels(b))

print("false_color")
grey = Palette(256)
for i in range(256):
    grey[i] = i * 0x010101
b = image(3, 2, SAMPLE)
bitmapfilter.false_color(b, grey)
print("luma as grey", pixels(b))
attempt("255 colours", lambda: bitmapfilter.false_color(b, Palette(255)))
attempt("not a palette", lambda: bitmapfilter.false_color(b, [0] * 256))

print("blend")
table = bitmapfilter.blend_precompute(lambda a, b: a)
print("table", type(table).__name__, len(table), table[5 * 64 + 40], table[63 * 64], table[64 * 64 - 1])
print("over and under", bitmapfilter.blend_precompute(lambda a, b: 2.0)[7], bitmapfilter.blend_precompute(lambda a, b: -1)[7])
s1 = image(3, 2, SAMPLE)
s2 = image(3, 2, list(reversed(SAMPLE)))
d = Bitmap(3, 2, 65536)
print("returns dest", bitmapfilter.blend(d, s1, s2, table) is d, pixels(d) == pixels(s1))
bitmapfilter.blend(d, s1, s2, lambda a, b: b)
print("callable picks src2", pixels(d) == pixels(s2))
mask = Bitmap(3, 2, 2)
mask[1, 0] = 1
bitmapfilter.blend(d, s1, s2, lambda a, b: (a + b) / 2, mask=mask)
print("average, (1,0) from src1", pixels(d))
mine = bytearray(4096)
print("own table", bitmapfilter.blend_precompute(lambda a, b: b, mine) is mine, mine[64 + 9])
attempt("table 4095", lambda: bitmapfilter.blend(d, s1, s2, bytearray(4095)))
attempt("table bytes", lambda: bitmapfilter.blend_precompute(lambda a, b: a, bytes(4096)))
attempt("8-bit dest", lambda: bitmapfilter.blend(Bitmap(3, 2, 256), s1, s2, table))
attempt("size", lambda: bitmapfilter.blend(Bitmap(2, 2, 65536), s1, s2, table))

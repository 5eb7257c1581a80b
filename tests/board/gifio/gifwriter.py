# gifio.GifWriter: the exact bytes of a 1x1 L8 file, sub-blocks of 126
# pixels, delays kept in hundredths (none written for 0), colour indexes of
# RGB565, BGR565 and their swapped forms, the refusals (colour space, sizes
# the header cannot hold, delays, short buffers, a text file), deinit and a
# caller's file left open.
# board: lib report
import io
from displayio import Bitmap, Colorspace
from gifio import GifWriter
from report import attempt


def hexdump(data):
    return " ".join("%02x" % b for b in data)


def written(width, height, colorspace, frames, loop=False, dither=False):
    """The file bytes after the header (and its colour table and loop block)."""
    buf = io.BytesIO()
    with GifWriter(buf, width, height, colorspace, loop=loop, dither=dither) as g:
        for frame, delay in frames:
            g.add_frame(frame, delay)
    return buf.getvalue()


one = Bitmap(1, 1, 256)
one[0, 0] = 201
data = written(1, 1, Colorspace.L8, [(one, 0.1)])
print("1x1 L8:", len(data), data[:6], hexdump(data[6:13]))
print("frame:", hexdump(data[13 + 384:]))
table = data[13:13 + 384]
print("L8 levels:", [table[3 * i] for i in (0, 1, 2, 63, 64, 126, 127)])

with GifWriter("/file.gif", 1, 1, Colorspace.L8) as g:
    g.add_frame(one)
data = open("/file.gif", "rb").read()
print("loop block:", hexdump(data[13 + 384:13 + 384 + 19]), "size", len(data))

# Sub-blocks: 126 pixels fill one, the 127th starts a second.
for n in (126, 127):
    data = written(n, 1, Colorspace.L8, [(Bitmap(n, 1, 256), 0)])
    frame = data[13 + 384 + 11:]
    print(n, "pixels:", hexdump(frame[:2]), len(frame), hexdump(frame[128:]))

# Delays in hundredths, written only when not 0.
for delay in (0, 0.009, 0.01, 0.5, 655):
    data = written(1, 1, Colorspace.L8, [(one, delay)])
    print("delay", delay, hexdump(data[13 + 384:13 + 384 + 8]))

# Colour indexes of 16-bit pixels.
pixels = Bitmap(4, 1, 65536)
for i, value in enumerate((0xFFFF, 0x07E0, 0xF800, 0x001F)):
    pixels[i, 0] = value
swapped = Bitmap(4, 1, 65536)
for i in range(4):
    swapped[i, 0] = ((pixels[i, 0] & 0xFF) << 8) | (pixels[i, 0] >> 8)
for name, colorspace, bitmap in (("RGB565", Colorspace.RGB565, pixels), ("BGR565", Colorspace.BGR565, pixels),
                                 ("RGB565_SWAPPED", Colorspace.RGB565_SWAPPED, swapped),
                                 ("BGR565_SWAPPED", Colorspace.BGR565_SWAPPED, swapped)):
    data = written(4, 1, colorspace, [(bitmap, 0)])
    table = data[13:13 + 384]
    indexes = list(data[13 + 384 + 13:13 + 384 + 17])
    print(name, indexes, [tuple(table[3 * i:3 * i + 3]) for i in indexes])

# Dithering spreads a mid-level colour over neighbouring indexes.
grey = Bitmap(4, 4, 65536)
grey.fill(0x8410)
data = written(4, 4, Colorspace.RGB565, [(grey, 0)], dither=True)
print("dithered:", list(data[13 + 384 + 13:13 + 384 + 29]))

# Refusals.
attempt("colorspace RGB888:", lambda: GifWriter(io.BytesIO(), 1, 1, Colorspace.RGB888))
attempt("colorspace int:", lambda: GifWriter(io.BytesIO(), 1, 1, 1))
attempt("width 65536:", lambda: GifWriter(io.BytesIO(), 65536, 1, Colorspace.L8))
attempt("height -1:", lambda: GifWriter(io.BytesIO(), 1, -1, Colorspace.L8))
attempt("65535 x 65535:", lambda: GifWriter(io.BytesIO(), 65535, 65535, Colorspace.L8))
attempt("text file:", lambda: GifWriter(open("/text.txt", "w"), 1, 1, Colorspace.L8))
attempt("no stream:", lambda: GifWriter(bytearray(4), 1, 1, Colorspace.L8))
g = GifWriter(io.BytesIO(), 2, 2, Colorspace.RGB565)
attempt("short buffer:", lambda: g.add_frame(bytearray(7)))
attempt("delay -0.1:", lambda: g.add_frame(bytearray(8), -0.1))
attempt("delay 655.01:", lambda: g.add_frame(bytearray(8), 655.01))
attempt("delay str:", lambda: g.add_frame(bytearray(8), "1"))
attempt("no buffer:", lambda: g.add_frame(5))
g.deinit()
g.deinit()
attempt("after deinit:", lambda: g.add_frame(bytearray(8)))

# A caller's file is flushed at the end, not closed.
f = open("/own.gif", "wb")
with GifWriter(f, 1, 1, Colorspace.L8, loop=False) as g:
    g.add_frame(one, 0)
f.write(b"!")
f.close()
data = open("/own.gif", "rb").read()
print("caller's file:", len(data), hexdump(data[-2:]))
print(GifWriter.__name__)

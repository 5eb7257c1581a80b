# jpegio.JpegDecoder on small JPEG files made by PIL (a red square, four
# coloured quadrants, a progressive image): open from a file, bytes and a
# stream, scale, placement, clip rectangle, skip values, the errors of open
# and decode, and the source closed after each decode.
# board: lib report
# board: lib jpeg_samples
import io
from displayio import Bitmap
from jpeg_samples import PROGRESSIVE, QUAD, RED
from jpegio import JpegDecoder
from report import attempt

with open("/quad.jpg", "wb") as f:
    f.write(QUAD)


def rows(bitmap, step=1):
    return [" ".join("%04x" % bitmap[x, y] for x in range(0, bitmap.width, step))
            for y in range(0, bitmap.height, step)]


d = JpegDecoder()
print("open bytes:", d.open(RED))
b = Bitmap(16, 16, 65536)
d.decode(b)
print("red:", "%04x" % b[0, 0], "%04x" % b[15, 15])
attempt("second decode:", lambda: d.decode(b))

# Quadrants white, blue / green, black, each 16x16; checked every 4 pixels.
print("open file:", d.open("/quad.jpg"))
b = Bitmap(32, 32, 65536)
d.decode(b)
print("full:", rows(b, 8))
for scale in (1, 2, 3):
    # The reduced image fills n x n; the pixel beyond it keeps its fill.
    n = 32 >> scale
    b = Bitmap(n + 1, n + 1, 65536)
    b.fill(0x1111)
    with open("/quad.jpg", "rb") as f:
        d.open(f)
        d.decode(b, scale)
    print("scale", scale, ["%04x" % b[x, y] for x, y in ((0, 0), (n - 1, 0), (0, n - 1), (n - 1, n - 1), (n, n))])

# Placement and clip: the blue quadrant's top-left 4x4 corner at (2, 1).
b = Bitmap(32, 32, 65536)
d.open(QUAD)
d.decode(b, 0, 2, 1, x1=16, y1=0, x2=20, y2=4)
print("clip:", [row[:40] for row in rows(b)[:6]])
# Only the top-left 16x16: decoding stops below it and reports success.
b = Bitmap(32, 32, 65536)
d.open(io.BytesIO(QUAD))
d.decode(b, x2=16, y2=16)
print("top-left only:", "%04x %04x %04x" % (b[0, 0], b[20, 0], b[0, 20]))

# Skip values: white pixels of the source are not copied; target pixels
# holding 0x1234 are kept.
b = Bitmap(32, 32, 65536)
b.fill(0x1234)
b[20, 2] = 0x4321
d.open(QUAD)
d.decode(b, skip_source_index=0xffff)
print("skip source:", "%04x %04x" % (b[0, 0], b[20, 2]))
b.fill(0x1234)
b[20, 2] = 0x4321
d.open(QUAD)
d.decode(b, skip_dest_index=0x1234)
print("skip dest:", "%04x %04x" % (b[0, 0], b[20, 2]))

# Errors.
attempt("decode before open:", lambda: JpegDecoder().decode(b))
attempt("progressive:", lambda: d.open(PROGRESSIVE))
attempt("decode after a failed open:", lambda: d.decode(b))
attempt("cut:", lambda: d.open(QUAD[:100]))
d.open(QUAD[:650])
attempt("cut in the data:", lambda: d.decode(Bitmap(32, 32, 65536)))
attempt("not a JPEG:", lambda: d.open(b"GIF89a" + bytes(100)))
attempt("int source:", lambda: d.open(5))
attempt("text file:", lambda: d.open(open("/quad.jpg", "r")))
attempt("missing file:", lambda: d.open("/none.jpg"))
d.open(QUAD)
attempt("bitmap type:", lambda: d.decode(bytearray(4)))
attempt("scale 4:", lambda: d.decode(b, 4))
attempt("x 33:", lambda: d.decode(b, 0, 33))
attempt("y2 33:", lambda: d.decode(b, y2=33))
attempt("x1 > x2:", lambda: d.decode(b, x1=5, x2=4))
print("still open:", d.decode(b))
n = JpegDecoder(software_ok=False)
n.open(QUAD)
attempt("software_ok False:", lambda: n.decode(b))
attempt("software_ok False again:", lambda: n.decode(b))
d.deinit()
attempt("decode after deinit:", lambda: d.decode(b))
print("open after deinit:", d.open(RED))

# displayio.OnDiskBitmap: BMP files written by this program, the shader made
# for each, deinit and the context manager, and every file the reader
# refuses with its message (depths it cannot read, colour tables larger
# than the depth allows, truncated files, unsupported headers).
# board: lib report
import struct
from displayio import ColorConverter, OnDiskBitmap, Palette, TileGrid
from report import attempt


def bmp(width, height, depth, palette=(), header_size=40, compression=0, colors_used=0, reserved=0, cut=0):
    stride = (depth * width + 31) // 32 * 4
    pixels = bytes(stride * abs(height))
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, depth, compression, len(pixels), 0, 0,
                       colors_used, 0)
    info += bytes(max(0, header_size - len(info)))
    table = b"".join(bytes((b, g, r, reserved)) for r, g, b in palette)
    offset = 14 + len(info) + len(table)
    data = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + table + pixels
    return data[:len(data) - cut]


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)
    return name


rgb = OnDiskBitmap(write("/rgb.bmp", bmp(5, 3, 24)))
print("24-bit", rgb.width, rgb.height, type(rgb.pixel_shader).__name__)
grey = OnDiskBitmap(write("/grey.bmp", bmp(10, 2, 8, [(i, i, i) for i in range(256)])))
print("8-bit without colours used", len(grey.pixel_shader))
four = OnDiskBitmap(write("/four.bmp", bmp(3, 3, 4, [(255, 0, 0), (0, 128, 255), (1, 2, 3)], colors_used=3,
                                           reserved=0xEE)))
print("4-bit colours", [hex(c) for c in four.pixel_shader], type(four.pixel_shader) is Palette)
grid = TileGrid(four, pixel_shader=four.pixel_shader)
print("in a tile grid", grid.tile_width, grid.tile_height)
print("converter", type(OnDiskBitmap(write("/565.bmp", bmp(2, 2, 16))).pixel_shader) is ColorConverter)

rgb.deinit()
rgb.deinit()
attempt("width after deinit", lambda: rgb.width)
attempt("pixel_shader after deinit", lambda: rgb.pixel_shader)
with OnDiskBitmap("/grey.bmp") as entered:
    print("entered", entered.width)
attempt("width after with", lambda: entered.height)

refused = (
    ("depth 0", bmp(2, 2, 0)),
    ("depth 9", bmp(2, 2, 9)),
    ("depth 15", bmp(2, 2, 15)),
    ("300 colours at 8 bits", bmp(2, 2, 8, colors_used=300)),
    ("17 colours at 4 bits", bmp(2, 2, 4, colors_used=17)),
    ("rows top first", bmp(2, -2, 24)),
    ("header size 56", bmp(2, 2, 24, header_size=56)),
    ("RLE", bmp(2, 2, 8, compression=1)),
    ("short colour table", bmp(2, 2, 8, [(1, 2, 3)] * 4, colors_used=4)[:14 + 40 + 8]),
    ("20 bytes", bmp(2, 2, 24)[:20]),
    ("short header", bmp(2, 2, 24)[:40]),
    ("not BM", b"MB" + bmp(2, 2, 24)[2:]),
)
for label, data in refused:
    attempt(label, lambda: OnDiskBitmap(write("/bad.bmp", data)).width)
attempt("missing file", lambda: OnDiskBitmap("/none.bmp"))
attempt("path not str", lambda: OnDiskBitmap(b"/rgb.bmp"))
attempt("two arguments", lambda: OnDiskBitmap("/rgb.bmp", 1))
print("pixel data may run short", OnDiskBitmap(write("/short.bmp", bmp(4, 4, 24, cut=20))).height)

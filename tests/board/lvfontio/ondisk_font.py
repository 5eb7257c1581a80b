# lvfontio.OnDiskFont over font files the program writes: cell sizes from
# the header or the glyphs' advances, the construction errors (missing,
# incomplete, truncated and inconsistent files, 8-bit pixels), and glyphs
# cached into font.bitmap through a terminal, with cells reused and cleared.
# board: lib report
# board: lib lvfont_maker
import lvfontio
import terminalio
from displayio import Palette, TileGrid
from lvfont_maker import font_bytes, write
from report import attempt

FULL = ["######"] * 10          # a 6 x 10 block
DOT = ["##", "##"]               # a 2 x 2 block
narrow = {32: (8, 0, 0, []), 65: (8, 1, 0, FULL), 66: (8, 0, 0, DOT), 67: (8, 3, 4, DOT), 68: (8, 0, 0, DOT)}
write("/fixed.lvfontbin", font_bytes(narrow, width=8))
write("/derived.lvfontbin", font_bytes(narrow))
mixed = dict(narrow)
mixed.update({0x4E00: (16, 0, 0, ["#" * 14]), 0x4E01: (16, 0, 0, ["#" * 14]), 0x4E02: (16, 0, 0, ["#"])})
write("/mixed.lvfontbin", font_bytes(mixed))

for path, glyphs in (("/fixed.lvfontbin", 100), ("/fixed.lvfontbin", 3), ("/derived.lvfontbin", 100),
                     ("/mixed.lvfontbin", 100)):
    font = lvfontio.OnDiskFont(path, max_glyphs=glyphs)
    print(path, glyphs, font.get_bounding_box(), font.bitmap.width, font.bitmap.height, font.bitmap.bits_per_value)

whole = font_bytes(narrow, width=8)
bad = [
    ("no glyf", font_bytes(narrow, sections=("head", "cmap", "loca"))),
    ("glyf first", font_bytes(narrow, sections=("glyf", "head", "cmap", "loca"))),
    ("truncated", whole[:60]),
    ("cmap count", font_bytes(narrow, cmap_count=1000)),
    ("8-bit", font_bytes(narrow, bpp=8)),
    ("size 3", b"\x03\x00\x00\x00head"),
    # A glyph cache of 65535 rows of wide cells is more than the heap holds:
    # the error names its size.
    ("font size 65535", font_bytes(narrow, width=255, font_size=65535)),
]
for label, data in bad:
    write("/bad.lvfontbin", data)
    attempt(label, lambda: lvfontio.OnDiskFont("/bad.lvfontbin"))
attempt("missing", lambda: lvfontio.OnDiskFont("/missing.lvfontbin"))
attempt("path 5", lambda: lvfontio.OnDiskFont(5))


def cell_pixels(font, cell):
    w, h = font.get_bounding_box()
    return sum(font.bitmap[cell * w + x, y] for x in range(w) for y in range(h))


def cell_rows(font, cell):
    w, h = font.get_bounding_box()
    return [("".join("#" if font.bitmap[cell * w + x, y] else "." for x in range(w))) for y in range(h)]


# Three cells: the space at 32 % 3 = 2, then A and B.  Once no cell shows
# A, C takes A's cell (the space and B are still shown) and the cell must
# show C alone.
font = lvfontio.OnDiskFont("/fixed.lvfontbin", max_glyphs=3)
grid = TileGrid(font.bitmap, pixel_shader=Palette(2), width=3, height=1, tile_width=8, tile_height=12)
t = terminalio.Terminal(grid, font)
t.write("AB")
print("A B cells", grid[0], grid[1], grid[2], cell_pixels(font, grid[0]), cell_pixels(font, grid[1]))
print("\n".join(cell_rows(font, grid[0])))
a_cell = grid[0]
t.write("\rC")
print("C cell", grid[0], grid[0] == a_cell, cell_pixels(font, grid[0]))
print("\n".join(cell_rows(font, grid[0])))

# A wide glyph takes two neighbouring cells; with only an isolated cell free
# it cannot be cached and the cursor stays.
wide_font = lvfontio.OnDiskFont("/mixed.lvfontbin", max_glyphs=100)
grid = TileGrid(wide_font.bitmap, pixel_shader=Palette(2), width=4, height=2, tile_width=8, tile_height=12)
t = terminalio.Terminal(grid, wide_font)
t.write("\u4e00A")
print("wide", [grid[x, 0] for x in range(4)], t.cursor_x)
small = lvfontio.OnDiskFont("/mixed.lvfontbin", max_glyphs=3)
grid = TileGrid(small.bitmap, pixel_shader=Palette(2), width=2, height=1, tile_width=8, tile_height=12)
t = terminalio.Terminal(grid, small)
t.write("A\u4e00")
print("isolated", grid[0], grid[1], t.cursor_x)

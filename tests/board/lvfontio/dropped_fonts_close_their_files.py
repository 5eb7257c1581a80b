# Fonts the program drops close their files: a volume keeps at most 64
# different files open for reading, and fonts of more files than that,
# each dropped after use, neither run it out for the fonts after them nor
# for open().  A font only a terminal still uses keeps its file through
# those collections: glyphs not yet drawn are still read from it.
# board: lib lvfont_maker
import gc
import os

import lvfontio
import terminalio
from displayio import Palette, TileGrid
from lvfont_maker import font_bytes, write

GLYPHS = {32: (8, 0, 0, []), 65: (8, 1, 0, ["#" * 6] * 10), 66: (8, 0, 0, ["##"] * 2),
          67: (8, 0, 0, ["#"])}
write("/held.bin", font_bytes(GLYPHS, width=8))


def terminal():
    font = lvfontio.OnDiskFont("/held.bin")
    grid = TileGrid(font.bitmap, pixel_shader=Palette(2), width=4, height=1, tile_width=8, tile_height=12)
    return grid, terminalio.Terminal(grid, font)


def inked(grid):
    bitmap = grid.bitmap
    return [sum(bitmap[grid[i] * 8 + x, y] for x in range(8) for y in range(12)) for i in range(4)]


grid, term = terminal()
term.write("A")
gc.collect()
os.mkdir("/fonts")
for i in range(70):
    write("/fonts/f%d.bin" % i, font_bytes({32: (8, 0, 0, []), 65: (8, 1, 0, ["#" * 6] * 10)}, width=8))
print("fonts", sum(lvfontio.OnDiskFont("/fonts/f%d.bin" % i).get_bounding_box()[0] for i in range(70)))
print("files", sum(len(open("/fonts/f%d.bin" % i, "rb").read(4)) for i in range(70)))
term.write("BC")
print("held", inked(grid))

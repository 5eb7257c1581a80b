# The console's font from the drive: BRASSWICK_TERMINAL_FONT naming a font
# file sizes the grids by its glyphs and prints through its glyph cache; a
# missing file falls back to /fonts/terminal.lvfontbin, and a file without a
# space glyph to the built-in font.
# board: lib lvfont_maker
import displayio
import os
import supervisor
from lvfont_maker import font_bytes, write

BLOCK = ["#####"] * 8
glyphs = {32: (8, 0, 0, []), 72: (8, 0, 0, BLOCK), 105: (8, 2, 0, ["#"] * 8)}
os.mkdir("/fonts")
write("/fonts/terminal.lvfontbin", font_bytes(glyphs, width=8, font_size=16, ascent=12))
write("/nospace.lvfontbin", font_bytes({72: (8, 0, 0, BLOCK)}, width=8))
splash = displayio.BRASSWICK_TERMINAL
scroll = splash[0]


def start(setting):
    with open("/settings.toml", "w") as f:
        if setting:
            f.write('BRASSWICK_TERMINAL_FONT = "%s"\n' % setting)
    supervisor.reset_terminal(240, 240)
    print(setting, "tile", scroll.tile_width, scroll.tile_height, "grid", scroll.width, scroll.height,
          "bitmap", scroll.bitmap.width, scroll.bitmap.height)


start("/missing.lvfontbin")
print("Hi")
rows = [[scroll[x, y] for x in range(4)] for y in range(scroll.height)]
print("cells", [r for r in rows if r != [2, 2, 2, 2]])
start("/nospace.lvfontbin")

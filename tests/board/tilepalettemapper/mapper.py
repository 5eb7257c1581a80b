# tilepalettemapper.TilePaletteMapper: unbound until a tile grid takes it,
# one table per cell after, values checked against the shader's range, and
# the errors.
# board: lib report
from displayio import Bitmap, ColorConverter, Palette, TileGrid
from tilepalettemapper import TilePaletteMapper
import tilepalettemapper
from report import attempt, setitem, delitem


palette = Palette(4)
mapper = TilePaletteMapper(palette, 4)
print("unbound", mapper.width, mapper.height, mapper.tilegrid, mapper.pixel_shader is palette)
attempt("unbound [0]", lambda: mapper[0])
attempt("unbound [0, 0]", lambda: mapper[0, 0])
grid = TileGrid(Bitmap(8, 8, 4), pixel_shader=mapper, width=2, height=1)
print("bound", mapper.width, mapper.height, mapper.tilegrid is grid)
print("identity", mapper[0], mapper[1, 0])
mapper[1] = [3, 2, 1, 0]
print("swapped", mapper[0], mapper[1])
mapper[0] = [2, 3]
print("first two", mapper[0])
for value in ([4], [0, 1, 2, 3, 0], ["a"], [-1], (1, 2), None):
    attempt("store %r" % (value,), lambda: setitem(mapper, 0, value))
print("kept", mapper[0])
for index in (2, -1, (0, 1), (2, 0), slice(0, 1)):
    attempt("mapper[%r]" % (index,), lambda: mapper[index])
attempt("del", lambda: delitem(mapper, 0))
print("iterate", list(mapper))
attempt("bind again", lambda: TileGrid(Bitmap(8, 8, 4), pixel_shader=mapper))
other = TileGrid(Bitmap(8, 8, 4), pixel_shader=palette)
attempt("shader setter, bound mapper", lambda: setattr(other, "pixel_shader", mapper))
print("kept as shader", other.pixel_shader is mapper)

colors = TilePaletteMapper(ColorConverter(), 3)
TileGrid(Bitmap(8, 8, 4), pixel_shader=colors)
print("converter mapper", colors[0])
colors[0] = [0xFFFFFF, 0x123456]
print("colours", [hex(v) for v in colors[0]])
attempt("above 0xffffff", lambda: setitem(colors, 0, [0x1000000]))
attempt("shader Bitmap", lambda: TilePaletteMapper(Bitmap(1, 1, 2), 2))
attempt("missing count", lambda: TilePaletteMapper(palette))
print(TilePaletteMapper(pixel_shader=palette, input_color_count=0).width, tilepalettemapper.__name__)

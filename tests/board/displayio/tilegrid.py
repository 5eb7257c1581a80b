# displayio.TileGrid: construction and its checks, cells by index and
# (x, y), tile numbers of 256 and above, contains, the setters and the
# errors.
# board: lib report
from displayio import Bitmap, ColorConverter, OnDiskBitmap, Palette, TileGrid
from report import attempt, setitem, delitem


bitmap = Bitmap(16, 8, 4)
palette = Palette(4)
whole = TileGrid(bitmap, pixel_shader=palette)
print("whole", whole.width, whole.height, whole.tile_width, whole.tile_height, whole[0])

grid = TileGrid(bitmap, pixel_shader=palette, width=4, height=3, tile_width=4, tile_height=4, default_tile=5, x=-3,
                y=7)
print("grid", grid.width, grid.height, grid.tile_width, grid.tile_height, grid.x, grid.y, grid[0], grid[11])
grid[5] = 7
grid[3, 2] = 2
print("cells", grid[1, 1], grid[(3, 2)], grid[11])
for index in (12, -1, (4, 0), (0, 3), (1, 2, 3), slice(0, 1)):
    attempt("grid[%r]" % (index,), lambda: grid[index])
for value in (8, -1, "a"):
    attempt("grid[0] = %r" % (value,), lambda: setitem(grid, 0, value))
attempt("grid[0] = None", lambda: setitem(grid, 0, None))
attempt("del grid[0]", lambda: delitem(grid, 0))

many = TileGrid(Bitmap(16, 17, 2), pixel_shader=palette, width=3, tile_width=1, tile_height=1)
many[0] = 256
many[2] = 271
print("tiles from 256", many[0], many[1], many[2])
attempt("tile 272", lambda: setitem(many, 1, 272))

print("contains", grid.contains((-3, 7, 0)), grid.contains((12, 18, 0)), grid.contains((13, 7, 0)),
      grid.contains((-4, 7, 0)))
attempt("contains((1, 2))", lambda: grid.contains((1, 2)))

grid.x = 40
grid.y = -2
grid.flip_x = 1
grid.transpose_xy = "yes"
grid.hidden = True
print("set", grid.x, grid.y, grid.flip_x, grid.flip_y, grid.transpose_xy, grid.hidden)
converter = ColorConverter()
grid.pixel_shader = converter
print("shader", grid.pixel_shader is converter, whole.bitmap is bitmap)
attempt("pixel_shader = None", lambda: setattr(grid, "pixel_shader", None))
attempt("pixel_shader = 5", lambda: setattr(grid, "pixel_shader", 5))
grid.bitmap = Bitmap(16, 8, 2)
attempt("bitmap of another width", lambda: setattr(grid, "bitmap", Bitmap(15, 8, 2)))
attempt("bitmap of another height", lambda: setattr(grid, "bitmap", Bitmap(16, 9, 2)))
attempt("bitmap = palette", lambda: setattr(grid, "bitmap", palette))
attempt("width = 2", lambda: setattr(grid, "width", 2))

attempt("tile width 3 of 10", lambda: TileGrid(Bitmap(10, 8, 2), pixel_shader=palette, tile_width=3))
attempt("tile height 3 of 8", lambda: TileGrid(Bitmap(10, 8, 2), pixel_shader=palette, tile_width=5, tile_height=3))
attempt("bitmap None", lambda: TileGrid(None, pixel_shader=palette))
attempt("shader missing", lambda: TileGrid(bitmap))
attempt("shader positional", lambda: TileGrid(bitmap, palette))
attempt("shader Bitmap", lambda: TileGrid(bitmap, pixel_shader=bitmap))
attempt("zero-width bitmap", lambda: TileGrid(Bitmap(0, 4, 2), pixel_shader=palette))
attempt("deinitialised bitmap", lambda: TileGrid(Bitmap(0, 4, 2), pixel_shader=palette, tile_width=2))


class Sprite(TileGrid):
    def __init__(self):
        super().__init__(Bitmap(2, 2, 2), pixel_shader=Palette(2))
        self.name = "sprite"


s = Sprite()
s.x = 3
print("subclass", s.name, s.x, s[0], s.width)


# Before its native part is made a subclass instance refuses every use.
class Early(TileGrid):
    def __init__(self):
        attempt("before super().__init__()", lambda: self.x)
        super().__init__(Bitmap(2, 2, 2), pixel_shader=Palette(2))


class Unmade(TileGrid):
    def __new__(cls):
        return object.__new__(cls)


Early()
attempt("never made", lambda: Unmade().width)

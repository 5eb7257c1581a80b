# Entry points that read the items of a list: each gets a list holding an
# item whose __int__ or __float__ empties that list while it is read (or a
# buffer beside an argument that empties it).  Each must end with its result
# or an exception, and the board goes on.
# board: lib report
import bitmaptools
import displayio
import vectorio
from report import attempt, setitem
from tilepalettemapper import TilePaletteMapper

displayio.release_displays()


class Emptier:
    """An integer that empties its list or buffer when converted."""

    def __init__(self, target, value=1):
        self.target = target
        self.value = value

    def __int__(self):
        self.target[:] = self.target[0:0]
        return self.value

    __index__ = __int__


def emptying(*items):
    """A list of the items with an Emptier of it first."""
    target = list(items)
    target.insert(0, Emptier(target))
    return target


def emptying_point(n):
    """A list of n points whose first point holds an Emptier of the list."""
    target = [(i, i) for i in range(n)]
    target[0] = (Emptier(target), 0)
    return target


palette = displayio.Palette(4)
bitmap = displayio.Bitmap(8, 8, 4)
grid = displayio.TileGrid(bitmap, pixel_shader=palette, width=2, height=2, tile_width=4, tile_height=4)
mapper = TilePaletteMapper(palette, 4)
displayio.TileGrid(bitmap, pixel_shader=mapper, width=2, height=1, tile_width=4, tile_height=8)
circle = vectorio.Circle(pixel_shader=palette, radius=3)
polygon = vectorio.Polygon(pixel_shader=palette, points=[(0, 0), (4, 0), (0, 4)])

TABLE = (
    ("Circle.location", lambda: setattr(circle, "location", emptying(2))),
    ("Polygon(points=)", lambda: vectorio.Polygon(pixel_shader=palette, points=emptying_point(3))),
    ("Polygon.points", lambda: setattr(polygon, "points", emptying_point(4))),
    ("TilePaletteMapper[0]", lambda: setitem(mapper, 0, emptying(2, 3, 0))),
    ("Bitmap[l]", lambda: setitem(bitmap, emptying(2), 1)),
    ("Bitmap[l] read", lambda: bitmap[emptying(2)]),
    ("TileGrid[l]", lambda: setitem(grid, emptying(1), 1)),
    ("TileGrid.contains", lambda: grid.contains(emptying(2, 0))),
    ("Palette[0]", lambda: setitem(palette, 0, emptying(2, 3))),
    ("rotozoom dest_clip0", lambda: bitmaptools.rotozoom(bitmap, bitmap, dest_clip0=emptying(0))),
    ("arrayblit skip_index", lambda: (lambda d: bitmaptools.arrayblit(bitmap, d, skip_index=Emptier(d, 0)))(
        bytearray(64))),
)
for name, entry in TABLE:
    attempt(name, entry)
print("after", circle.location, polygon.points, mapper[0], bitmap[1, 0], grid[1, 0])

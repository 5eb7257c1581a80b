# fill_row renders one row of the root group into a buffer: a palette's
# colours in the panel's byte order, flipped and scaled tile grids, a
# transparent colour that keeps the buffer's old bytes, and a palette mapper.
import board
import busdisplay
import displayio
import fourwire
import tilepalettemapper
from microcontroller import pin

displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05, reset=pin.P_06)
display = busdisplay.BusDisplay(bus, b"", width=8, height=4, auto_refresh=False)

bitmap = displayio.Bitmap(4, 1, 4)
for x in range(4):
    bitmap[x, 0] = x
palette = displayio.Palette(4)
palette[0] = 0xFF0000
palette[1] = 0x00FF00
palette[2] = 0x0000FF
palette[3] = 0xFFFFFF


def row(y=0, fill=0xAA):
    buf = bytearray([fill]) * 16
    return display.fill_row(y, buf).hex()


grid = displayio.TileGrid(bitmap, pixel_shader=palette)
group = displayio.Group()
group.append(grid)
display.root_group = group
print("plain      ", row())
grid.flip_x = True
print("flip_x     ", row())
grid.flip_x = False
group.scale = 2
print("scale 2    ", row())
print("scale row 1", row(1))
group.scale = 1
palette.make_transparent(2)
print("transparent", row())
palette.make_opaque(2)
mapper = tilepalettemapper.TilePaletteMapper(palette, 4)
mapped = displayio.TileGrid(bitmap, pixel_shader=mapper)
mapper[0, 0] = [3, 2, 1, 0]
group.pop()
group.append(mapped)
print("mapped     ", row())
print("below      ", row(3, fill=0x55))

for label, call in [
    ("small buffer", lambda: display.fill_row(0, bytearray(15))),
    ("read-only buffer", lambda: display.fill_row(0, bytes(16))),
    ("show", lambda: display.show(group)),
]:
    try:
        call()
    except Exception as e:
        print(label, "->", type(e).__name__, e)

mono = None
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=pin.P_04)
mono = busdisplay.BusDisplay(bus, b"", width=8, height=8, color_depth=1, auto_refresh=False)
try:
    mono.fill_row(0, bytearray(16))
except ValueError as e:
    print("1-bit ->", e)

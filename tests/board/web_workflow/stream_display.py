"""The board program the display stream's viewer tests and benchmark show:
a 320 x 240 RGB565 bus display on FourWire whose screen is blocks of 40 x 40
pixels in eight colours; then it echoes every line read from the console
(typed by a viewer), and the line "resize" replaces the display with one of
100 x 20 pixels showing the same group.  `expected_rgb` tells the colour at
any pixel."""

COLOURS = [0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0xFFFF00, 0x00FFFF, 0x808080]
WIDTH, HEIGHT, BLOCK = 320, 240, 40

PROGRAM = b"""\
import board
import busdisplay
import displayio
import fourwire
from microcontroller import pin

displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05, reset=pin.P_06)
display = busdisplay.BusDisplay(bus, b"", width=320, height=240)
palette = displayio.Palette(8)
for i, colour in enumerate(%r):
    palette[i] = colour
bitmap = displayio.Bitmap(8, 6, 8)
for y in range(6):
    for x in range(8):
        bitmap[x, y] = (x + 3 * y) %% 8
group = displayio.Group(scale=40)
group.append(displayio.TileGrid(bitmap, pixel_shader=palette))
display.root_group = group
display.refresh()
print("shown")
while True:
    line = input()
    print("typed", line)
    if line == "resize":
        displayio.release_displays()
        bus = fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05, reset=pin.P_06)
        display = busdisplay.BusDisplay(bus, b"", width=100, height=20)
        display.root_group = group
        display.refresh()
        print("resized")
""" % (COLOURS,)


def expected_rgb(x, y):
    """The colour of pixel (x, y) as (r, g, b), quantised to RGB565 as the
    display holds it (the low bits repeat the high ones, as the stream
    widens them)."""
    colour = COLOURS[(x // BLOCK + 3 * (y // BLOCK)) % 8]
    r, g, b = colour >> 19, (colour >> 10) & 63, (colour >> 3) & 31
    return (r * 8 + r // 4, g * 4 + g // 16, b * 8 + b // 4)


def expected_565(x, y):
    colour = COLOURS[(x // BLOCK + 3 * (y // BLOCK)) % 8]
    return (colour >> 19) << 11 | ((colour >> 10) & 63) << 5 | ((colour >> 3) & 31)


def block_centres():
    """The centre of every 40 x 40 block: where a lossy picture (JPEG) is
    still exact enough to compare."""
    for by in range(HEIGHT // BLOCK):
        for bx in range(WIDTH // BLOCK):
            yield bx * BLOCK + BLOCK // 2, by * BLOCK + BLOCK // 2

# Display values that nothing could draw with (a depth of no pixel format,
# a cell of no bytes or more pixels than its count holds) are refused when
# the display is made, naming the argument; a display or display bus whose
# construction fails gives back its slot and the pins it took.
# board: lib report
import board
import busdisplay
import digitalio
import displayio
import fourwire
import sharpdisplay
from microcontroller import pin
from report import attempt

displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=pin.P_04)


def make(**kwargs):
    args = dict(width=16, height=8, auto_refresh=False)
    args.update(kwargs)
    return busdisplay.BusDisplay(bus, b"", **args)


for kwargs in ({"color_depth": 0}, {"color_depth": 3}, {"color_depth": 64}, {"color_depth": 256},
               {"bytes_per_cell": 0}, {"bytes_per_cell": 256}, {"color_depth": 1, "bytes_per_cell": 32},
               {"color_depth": 4, "bytes_per_cell": 128}):
    attempt(kwargs, lambda: make(**kwargs))

# The slot is still free: the most cells a 1-bit display can take, drawn.
display = make(color_depth=1, bytes_per_cell=31)
palette = displayio.Palette(1)
palette[0] = 0xFFFFFF
group = displayio.Group()
group.append(displayio.TileGrid(displayio.Bitmap(16, 8, 1), pixel_shader=palette))
display.root_group = group
print("1-bit display drawn", display.refresh())

displayio.release_displays()
held = digitalio.DigitalInOut(pin.P_05)
attempt("FourWire, chip select in use",
        lambda: fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05, reset=pin.P_06))
attempt("Sharp, frame too large", lambda: sharpdisplay.SharpMemoryFramebuffer(board.SPI(), pin.P_04, 65535, 65535))
held.deinit()
# Their pins and the bus slot came back.
for p in (pin.P_04, pin.P_06):
    digitalio.DigitalInOut(p).deinit()
print("bus slot free", type(fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05)).__name__)

# Ctrl-C while a display waits for its bus or draws on it: every transaction
# ends, so the SPI bus is free afterwards and the display draws again.
# board: send-after "waiting for the held bus\r\n" "\x03"
# board: send-after "refreshing\r\n" "\x03"
import board
import busdisplay
import displayio
import fourwire
from microcontroller import pin


def bus_free():
    free = spi.try_lock()
    if free:
        spi.unlock()
    return free


displayio.release_displays()
spi = board.SPI()
bus = fourwire.FourWire(spi, command=pin.P_04, chip_select=pin.P_05)
spi.try_lock()
print("waiting for the held bus")
try:
    try:
        busdisplay.BusDisplay(bus, b"\x01\x00", width=16, height=16)
    except RuntimeError:
        pass  # "display init failed" ends the wait; the Ctrl-C follows at once
    while True:
        pass
except KeyboardInterrupt:
    print("interrupted")
spi.unlock()

displayio.release_displays()
bus = fourwire.FourWire(spi, command=pin.P_04, chip_select=pin.P_05)
display = busdisplay.BusDisplay(bus, b"", width=320, height=240, auto_refresh=False)
bitmap = displayio.Bitmap(320, 240, 2)
palette = displayio.Palette(2)
palette[1] = 0xFFFFFF
group = displayio.Group()
group.append(displayio.TileGrid(bitmap, pixel_shader=palette))
display.root_group = group
print("refreshing")
frames = 0
try:
    while True:
        bitmap.fill(frames % 2)
        display.refresh()
        frames += 1
except KeyboardInterrupt:
    print("interrupted")
print("bus free:", bus_free())
bitmap.fill(1)
display.refresh()
print("drawn again; bus free:", bus_free())

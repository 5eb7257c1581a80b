# Ctrl-C while an e-paper refresh waits for a busy pin that never clears
# (busy_state False on an unconnected pin): KeyboardInterrupt comes out of
# it and the bus is free afterwards.  The clean-up after the run waits for
# the pin of the display left updating; Ctrl-C ends that wait too.  (The
# Ctrl-C may also land just before the refresh, which the program cannot
# tell apart: the output is the same either way.)
# board: send-after "refreshing\r\n" "\x03"
# board: send-after "Code done running.\r\n" "\x03"
import board
import displayio
import epaperdisplay
import fourwire
from microcontroller import pin

displayio.release_displays()
spi = board.SPI()
bus = fourwire.FourWire(spi, command=pin.P_04, chip_select=pin.P_05, reset=pin.P_06)
display = epaperdisplay.EPaperDisplay(bus, b"\x12\x00", b"\x10\x01\x01", width=64, height=32, ram_width=64,
                                      ram_height=32, write_black_ram_command=0x24, refresh_display_command=0x20,
                                      busy_pin=pin.P_07, busy_state=False)
print("refreshing")
try:
    display.refresh()
    print("refreshed")
except KeyboardInterrupt:
    print("interrupted")
free = spi.try_lock()
print("bus free:", free)
if free:
    spi.unlock()

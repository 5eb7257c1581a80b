# Ctrl-C while a seven-colour panel's refresh waits for a busy pin that
# never clears, before its image is drawn: the refresh stops there, and the
# program gets the KeyboardInterrupt, not "Refresh too soon".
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
display = epaperdisplay.EPaperDisplay(bus, b"\x12\x00", b"\x12\x00", width=64, height=32, ram_width=64,
                                      ram_height=32, write_black_ram_command=0x10, refresh_display_command=0x12,
                                      busy_pin=pin.P_07, busy_state=False, advanced_color_epaper=True)
print("refreshing")
try:
    display.refresh()
    print("refreshed")
except KeyboardInterrupt:
    print("interrupted")
except RuntimeError as e:
    print("RuntimeError:", e)

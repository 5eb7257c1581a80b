# A refresh with nothing changed on the panel sends nothing and does not
# count as a refresh: the time to the next one stays where the last update
# put it, and a change made then is refreshed at once.
import time

import board
import displayio
import epaperdisplay
import fourwire
import vectorio
from microcontroller import pin

displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05, reset=pin.P_06)
display = epaperdisplay.EPaperDisplay(bus, b"", b"", width=64, height=32, ram_width=64, ram_height=32,
                                      write_black_ram_command=0x24, refresh_display_command=0x20, refresh_time=1,
                                      seconds_per_frame=5)
group = displayio.Group()
display.root_group = group
display.refresh()
print("after the update", round(display.time_to_refresh))
time.sleep(5.5)
display.refresh()
print("nothing changed", display.time_to_refresh)
palette = displayio.Palette(1)
palette[0] = 0x000000
group.append(vectorio.Rectangle(pixel_shader=palette, width=8, height=8, x=0, y=0))
display.refresh()
print("changed", round(display.time_to_refresh))

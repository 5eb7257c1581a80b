# E-paper refreshes in simulated time: time_to_refresh, "Refresh too soon"
# and busy, without a busy pin (the update lasts refresh_time) and with one
# (the update lasts while the pin reads busy_state, here held high from
# 1.5 s to 4 s after power-on by the input trace).
# board: input-trace 1500ms pin 7 high
# board: input-trace 4000ms pin 7 low
import time

import board
import displayio
import epaperdisplay
import fourwire
from microcontroller import pin


def make(**kwargs):
    displayio.release_displays()
    bus = fourwire.FourWire(board.SPI(), command=pin.P_04, chip_select=pin.P_05, reset=pin.P_06)
    return epaperdisplay.EPaperDisplay(bus, b"", b"\x10\x01\x01", width=64, height=32, ram_width=64, ram_height=32,
                                       write_black_ram_command=0x24, refresh_display_command=0x20, **kwargs)


def attempt(label, call):
    try:
        call()
        print(label, "-> done")
    except RuntimeError as e:
        print(label, "->", e)


display = make(busy_pin=pin.P_07, seconds_per_frame=1)
print("busy pin high before the first refresh", display.busy, display.time_to_refresh)
attempt("refresh", display.refresh)
print("updating", display.busy)
attempt("refresh while busy", display.refresh)
while time.monotonic() < 4.1:
    time.sleep(0.1)
print("pin released", display.busy, display.time_to_refresh)
attempt("refresh", display.refresh)

start = time.monotonic()
display = make(refresh_time=2)
print("never refreshed", display.time_to_refresh)
attempt("refresh", display.refresh)
print("time to refresh", round(display.time_to_refresh), display.busy)
attempt("refresh again", display.refresh)
time.sleep(2.1)
print("after refresh_time", display.busy)
time.sleep(177)
print("a second before", round(display.time_to_refresh, 1))
attempt("refresh", display.refresh)
time.sleep(1)
print("after 180 s", display.time_to_refresh)
attempt("refresh", display.refresh)
print("simulated seconds", round(time.monotonic() - start))

display.update_refresh_mode(b"\x12\x80\x0a", seconds_per_frame=0)
time.sleep(2.1)
attempt("new refresh mode", display.refresh)
inner = displayio.Group()
displayio.Group().append(inner)
try:
    display.root_group = inner
except ValueError as e:
    print("group in a group ->", e)
display.rotation = 90
print("rotated", display.width, display.height)
try:
    display.show(inner)
except AttributeError as e:
    print("show ->", e)

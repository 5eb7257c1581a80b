# A bus display in simulated time: the init sequence's waits (an entry
# without a delay byte waits 10 ms, 255 means 500 ms), the pacing of
# refresh(), rotation and the constructor's errors.
import time

import board
import busdisplay
import displayio
import fourwire
from microcontroller import pin

displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=pin.P_04)
# 150 ms, 500 ms, then two entries with the default 10 ms: 670 ms.
init = b"\x01\x80\x96\x11\x80\xff\x3a\x01\x55\x29\x00"
start = time.monotonic_ns()
display = busdisplay.BusDisplay(bus, init, width=32, height=16, auto_refresh=False)
print("init ms", (time.monotonic_ns() - start) // 1_000_000)


def timed(label, call):
    start = time.monotonic_ns()
    try:
        result = call()
    except Exception as e:
        result = "%s: %s" % (type(e).__name__, e)
    print(label, result, (time.monotonic_ns() - start) // 1_000_000, "ms")


timed("first manual refresh", lambda: display.refresh(target_frames_per_second=30))
# The previous timed call is long past: the frame is skipped.
time.sleep(0.05)
timed("late call", lambda: display.refresh(target_frames_per_second=30))
# Right after it: wait for the frame's slot, then draw.
timed("paced call", lambda: display.refresh(target_frames_per_second=30))
time.sleep(0.2)
timed("minimum rate", lambda: display.refresh(target_frames_per_second=30, minimum_frames_per_second=10))
timed("target 0", lambda: display.refresh(target_frames_per_second=0))
timed("target 1001", lambda: display.refresh(target_frames_per_second=1001))
display.auto_refresh = True
timed("auto refresh on", lambda: display.refresh(target_frames_per_second=30, minimum_frames_per_second=1000))

print("size", display.width, display.height, display.rotation)
display.rotation = 90
print("rotated 90", display.width, display.height, display.rotation)
display.rotation = 270
print("rotated 270", display.width, display.height, display.rotation)
display.rotation = 45
print("rotated 45", display.width, display.height, display.rotation)
display.rotation = 0
print("back to 0", display.width, display.height, display.rotation)

try:
    display.brightness = 0.5
except RuntimeError as e:
    print("brightness ->", e)
print("brightness reads", display.brightness)

displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=pin.P_04)
for label, kwargs in [
    ("rotation 45", dict(rotation=45)),
    ("SH1107 at 16 bits", dict(SH1107_addressing=True)),
    ("native_frames_per_second 0", dict(native_frames_per_second=0)),
    ("backlight on a taken pin", dict(backlight_pin=pin.P_04)),
    ("brightness text", dict(brightness="x")),
]:
    try:
        busdisplay.BusDisplay(bus, b"", width=8, height=8, **kwargs)
    except Exception as e:
        print(label, "->", type(e).__name__, e)
for label, sequence in [
    ("data past the end", b"\x3a\x02\x55"),
    ("delay byte past the end", b"\x01\x80"),
    ("lone command byte", b"\x29\x00\x2c"),
    ("no buffer", 5),
]:
    try:
        busdisplay.BusDisplay(bus, sequence, width=8, height=8)
    except Exception as e:
        print(label, "->", type(e).__name__, e)
for label, display_bus in [("a group", displayio.Group()), ("the SPI bus", board.SPI())]:
    try:
        busdisplay.BusDisplay(display_bus, b"", width=8, height=8)
    except ValueError as e:
        print(label, "->", e)
first = busdisplay.BusDisplay(bus, b"", width=8, height=8)
try:
    busdisplay.BusDisplay(bus, b"", width=8, height=8)
except RuntimeError as e:
    print("second display ->", e)
try:
    fourwire.FourWire(board.SPI())
except RuntimeError as e:
    print("second bus ->", e)
for label, kwargs in [("polarity 2", dict(polarity=2)), ("phase -1", dict(phase=-1))]:
    try:
        fourwire.FourWire(board.SPI(), **kwargs)
    except ValueError as e:
        print(label, "->", e)
try:
    fourwire.FourWire(displayio.Group())
except TypeError as e:
    print("not SPI ->", e)
try:
    bus.reset()
except RuntimeError as e:
    print("reset ->", e)

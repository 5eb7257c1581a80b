# DigitalInOut: a new pin is an input without pull; the direction, pull and
# drive-mode settings and the exact errors of the wrong direction; an output
# reads back what it wrote; the undriven emulated line reads its pull.
# board: lib report
import board
import digitalio
from digitalio import DigitalInOut, Direction, DriveMode, Pull
import microcontroller
from report import attempt

print(list(digitalio.__dict__.keys()))
print(Direction.INPUT, Direction.OUTPUT, DriveMode.PUSH_PULL, DriveMode.OPEN_DRAIN, Pull.UP, Pull.DOWN)

d = DigitalInOut(microcontroller.pin.P_05)
print(d.direction, d.pull, d.value)
for pull in (Pull.UP, Pull.DOWN, None):
    d.pull = pull
    print("pull", d.pull, "reads", d.value)
d.switch_to_input(pull=Pull.UP)
attempt("drive_mode of input", lambda: d.drive_mode)
attempt("set drive_mode of input", lambda: setattr(d, "drive_mode", 5))
attempt("set value of input", lambda: setattr(d, "value", True))
attempt("pull=1", lambda: d.switch_to_input(pull=1))
attempt("set pull 'up'", lambda: setattr(d, "pull", "up"))

d.direction = Direction.OUTPUT
print(d.direction, d.value, d.drive_mode)
attempt("pull of output", lambda: d.pull)
attempt("set pull of output", lambda: setattr(d, "pull", 5))
attempt("set drive_mode 5", lambda: setattr(d, "drive_mode", 5))
attempt("switch drive_mode 5", lambda: d.switch_to_output(True, 5))
attempt("set direction 5", lambda: setattr(d, "direction", 5))
d.value = 2
print("value 2 reads", d.value)
d.drive_mode = DriveMode.OPEN_DRAIN
print(d.drive_mode, d.value)
d.switch_to_output(value=False, drive_mode=DriveMode.PUSH_PULL)
print(d.drive_mode, d.value)
d.direction = Direction.INPUT
print(d.direction, d.pull)

attempt("second claim", lambda: DigitalInOut(microcontroller.pin.P_05))
attempt("LED claimed", lambda: (DigitalInOut(board.LED), DigitalInOut(board.LED0)))
attempt("keyword", lambda: DigitalInOut(pin=board.LED))
attempt("two args", lambda: DigitalInOut(board.LED, board.LED))
attempt("not a pin", lambda: DigitalInOut(5))

d.deinit()
d.deinit()
for name in ("value", "direction", "pull"):
    attempt(name + " after deinit", lambda: getattr(d, name))
attempt("switch after deinit", lambda: d.switch_to_output())
with DigitalInOut(microcontroller.pin.P_05) as again:
    print("claimed again", again.value)
attempt("after with", lambda: again.value)

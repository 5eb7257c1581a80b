# Touch pads on the emulated GPIO lines, which have no capacitance and no
# board resistors: a released pad reads what the outside drives, else 0.
# So an undriven pad charged high discharges at once (raw 0, threshold
# 100) and one charged low never does (no pull-up); a pad the input trace
# holds at its charge level never discharges either.
# board: input-trace 0ms pin 20 high
# board: input-trace 0ms pin 21 low
# board: input-trace 0ms pin 22 high
# board: lib report
import digitalio
import microcontroller
import touchio
from report import attempt

pin = microcontroller.pin

t = touchio.TouchIn(pin.P_19)
print("undriven", t.raw_value, t.threshold, t.value)
t.threshold = 0
print("threshold 0", t.value)
attempt("threshold 65536", lambda: setattr(t, "threshold", 65536))
attempt("threshold -1", lambda: setattr(t, "threshold", -1))
t.deinit()
t.deinit()
attempt("after deinit", lambda: t.raw_value)

attempt("undriven, pull-up", lambda: touchio.TouchIn(pin.P_19, digitalio.Pull.UP))
attempt("held high", lambda: touchio.TouchIn(pin.P_20))
attempt("held low, pull-up", lambda: touchio.TouchIn(pin=pin.P_21, pull=digitalio.Pull.UP))
with touchio.TouchIn(pin.P_22, pull=digitalio.Pull.UP) as pad:
    print("held high, pull-up", pad.raw_value, pad.threshold)
attempt("pull 1", lambda: touchio.TouchIn(pin.P_19, 1))
print("pins free again", [digitalio.DigitalInOut(p).deinit() for p in (pin.P_19, pin.P_20, pin.P_21)])

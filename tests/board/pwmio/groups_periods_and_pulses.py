# PWMOut on the 16 MHz PWM emulator: periods and pulses in counter cycles
# (on the trace tracks of P_03), the frequency read back from the period,
# the two period groups shared by equal fixed frequencies, and the errors;
# deinit leaves the channel at its period with a pulse of 0.
# board: show-track pwm.03.period
# board: show-track pwm.03.pulse
# board: show-track pwm.04.period
# board: lib report
import board
import microcontroller
from pwmio import PWMOut
from report import attempt

pin = microcontroller.pin

p3 = PWMOut(pin.P_03, frequency=1000)
for duty in (65535, 0, 32768):
    p3.duty_cycle = duty
    print("duty", p3.duty_cycle, "frequency", p3.frequency)
p3.deinit()
p3.deinit()

def frequency_made(freq):
    with PWMOut(pin.P_04, frequency=freq) as p:
        return p.frequency

for freq in (3, 8000000, 8000001, 0):
    attempt("frequency %d" % freq, lambda: frequency_made(freq))

# Groups: two fixed frequencies fill both; a third is refused, an equal one shares.
a = PWMOut(pin.P_10, frequency=1000)
b = PWMOut(pin.P_11, frequency=1000)
c = PWMOut(pin.P_12, frequency=2000)
attempt("third frequency", lambda: PWMOut(pin.P_13, frequency=3000))
attempt("variable needs its own group", lambda: PWMOut(pin.P_13, frequency=1000, variable_frequency=True))
attempt("pin held by PWM", lambda: PWMOut(pin.P_10))
a.deinit()
b.deinit()
d = PWMOut(pin.P_13, frequency=3000, duty_cycle=0x8000)
print("group 0 freed and retuned", d.frequency, d.duty_cycle)
attempt("fixed frequency", lambda: setattr(d, "frequency", 3000))
c.deinit()
d.deinit()

v = PWMOut(pin.P_14, frequency=500, variable_frequency=True, duty_cycle=0x4000)
v.frequency = 1000
print("variable", v.frequency, v.duty_cycle)
attempt("frequency 0", lambda: setattr(v, "frequency", 0))
attempt("frequency too high", lambda: setattr(v, "frequency", 9000000))
print("kept", v.frequency)
attempt("duty -1", lambda: setattr(v, "duty_cycle", -1))
with v:
    pass

attempt("duty 65536", lambda: PWMOut(pin.P_15, duty_cycle=65536))
attempt("positional frequency", lambda: PWMOut(pin.P_15, 0, 1000))
for name in ("duty_cycle", "frequency"):
    attempt(name + " after deinit", lambda: getattr(v, name))
attempt("set duty after deinit", lambda: setattr(v, "duty_cycle", 1))

# The pin broker's refusals as programs meet them: a pin in use is named by
# the validators, a pin without the converter is an invalid pin, a claim
# the broker refuses after the validators passed (the same pin twice for an
# encoder) is OSError 16 with "Zephyr error -16" on the RTOS console, and
# every claim is free again after deinit.
# board: stderr-has "Zephyr error -16"
# board: lib report
import board
import digitalio
import microcontroller
import pwmio
import rotaryio
from analogio import AnalogIn, AnalogOut
from report import attempt

pin = microcontroller.pin

d = digitalio.DigitalInOut(pin.P_05)
attempt("ADC on a digital pin", lambda: AnalogIn(pin.P_05))
attempt("DAC on a digital pin", lambda: AnalogOut(pin.P_05))
attempt("PWM on a digital pin", lambda: pwmio.PWMOut(pin.P_05))
attempt("encoder pin B in use", lambda: rotaryio.IncrementalEncoder(pin.P_06, pin.P_05))
attempt("encoder on one pin twice", lambda: rotaryio.IncrementalEncoder(pin.P_06, pin.P_06))
attempt("P_06 free after the failed encoder", lambda: digitalio.DigitalInOut(pin.P_06).deinit())

a = AnalogIn(board.LED)
attempt("digital on an ADC pin", lambda: digitalio.DigitalInOut(board.LED0))
attempt("DAC on an ADC pin", lambda: AnalogOut(pin.P_00))
p = pwmio.PWMOut(pin.P_01)
attempt("ADC on a PWM pin", lambda: AnalogIn(pin.P_01))
e = rotaryio.IncrementalEncoder(pin.P_02, pin.P_03)
attempt("ADC on an encoder pin", lambda: AnalogIn(pin.P_03))
attempt("pins checked before the claim", lambda: rotaryio.IncrementalEncoder(5, pin.P_02))

for obj in (d, a, p, e):
    obj.deinit()
    obj.deinit()
for p_ in (pin.P_00, pin.P_01, pin.P_02, pin.P_03, pin.P_05):
    with digitalio.DigitalInOut(p_):
        pass
print("all free again")

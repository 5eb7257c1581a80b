# Without --adc-resolution the ADC converts at 16 bits and AnalogIn returns
# the reading unchanged; the broker gives ADC channels to P_00..P_03 only.
# board: input-trace 0ms adc 2 1650
import microcontroller
from analogio import AnalogIn

pin = microcontroller.pin
with AnalogIn(pin.P_02) as a:
    print(a.value, a.reference_voltage, type(a.reference_voltage))
    a.deinit()
    try:
        a.value
    except ValueError as e:
        print(e)
try:
    AnalogIn(pin.P_04)
except ValueError as e:
    print("P_04", e)

# Under --adc-resolution=12 the ADC refuses 16-bit reads, so AnalogIn
# settles on 12 bits and widens each reading by bit replication: full scale
# reads 65535 and half scale 0x7FF7.  Inputs come from the input trace.
# board: args --adc-resolution=12
# board: input-trace 0ms adc 0 3300
# board: input-trace 0ms adc 1 1650
# board: input-trace 0ms adc 2 0
# board: input-trace 0ms adc 3 5000
import microcontroller
from analogio import AnalogIn

pin = microcontroller.pin
for p in (pin.P_00, pin.P_01, pin.P_02, pin.P_03):
    with AnalogIn(p) as a:
        print(p, hex(a.value), a.reference_voltage)

# --dac-resolution=32, the widest the option takes: 16-bit writes scale to
# 32 bits and still trace 3300, 1650 and 0 mV.
# board: args --dac-resolution=32
# board: show-track dac.1
import microcontroller
from analogio import AnalogOut

with AnalogOut(microcontroller.pin.P_01) as out:
    for level in (65535, 32768, 0):
        out.value = level

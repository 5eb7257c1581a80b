# With --dac-resolution=8 the test DAC rounds each 16-bit write to 8 bits
# before turning it into millivolts: 65535 -> 255 -> 3300 mV, 128 -> 0.
# board: args --dac-resolution=8
# board: show-track dac.3
import microcontroller
from analogio import AnalogOut

with AnalogOut(microcontroller.pin.P_03) as out:
    for level in (65535, 128, 32768):
        out.value = level

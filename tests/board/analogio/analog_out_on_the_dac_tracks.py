# AnalogOut writes 16-bit levels to the test DAC, which traces millivolts
# on its channel's track: 65535 -> 3300 mV, 32768 -> 1650 mV, 0 -> 0 mV
# (dac.0 starts at 0 when the trace starts).  P_08 has no DAC channel.
# board: show-track dac.0
# board: show-track dac.7
# board: lib report
import board
import microcontroller
from analogio import AnalogOut
from report import attempt

out = AnalogOut(board.LED)
for level in (65535, 32768, 0):
    out.value = level
attempt("read back", lambda: out.value)
attempt("value -1", lambda: setattr(out, "value", -1))
attempt("value 65536", lambda: setattr(out, "value", 65536))
out.deinit()
out.deinit()
attempt("after deinit", lambda: setattr(out, "value", 1))
with AnalogOut(microcontroller.pin.P_07) as last:
    last.value = 1
attempt("P_08", lambda: AnalogOut(microcontroller.pin.P_08))
attempt("keyword", lambda: AnalogOut(pin=board.LED))

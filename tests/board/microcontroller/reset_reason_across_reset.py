# A power-on start reports POWER_ON; microcontroller.reset() restarts the
# board, which then reports SOFTWARE.  The port-reset count lives in the
# retained file, so the limit spans both starts.
# board: retained 0 0
# board: args --port-resets=4
# board: stderr-has "posix: exiting after 4 port resets"
import microcontroller
reason = microcontroller.cpu.reset_reason
print(reason)
if reason == microcontroller.ResetReason.POWER_ON:
    microcontroller.reset()

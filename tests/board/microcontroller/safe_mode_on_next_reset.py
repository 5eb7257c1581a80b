# on_next_reset(SAFE_MODE) followed by a reset starts the board in the
# programmatic safe mode: code.py does not run again and the reason is told;
# that start spends the reason, in the retained file too.
# board: retained 0 0
# board: args --port-resets=4
# board: stderr-has "posix: exiting after 4 port resets"
# board: show-retained
import microcontroller
print(microcontroller.cpu.reset_reason)
microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)
microcontroller.reset()

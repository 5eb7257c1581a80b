# Nested disable_interrupts/enable_interrupts pairs are harmless; one
# enable_interrupts too many resets the board into the interrupt-error
# safe mode.
# board: retained 0 0
# board: args --port-resets=4
# board: stderr-has "posix: exiting after 4 port resets"
import microcontroller
microcontroller.disable_interrupts()
microcontroller.disable_interrupts()
microcontroller.enable_interrupts()
microcontroller.enable_interrupts()
print("balanced")
microcontroller.enable_interrupts()
print("must not print")

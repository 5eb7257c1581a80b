# Nested disable_interrupts/enable_interrupts pairs are harmless; one
# enable_interrupts too many resets the board into the interrupt-error
# safe mode, as a reset the program asks for does: the file it holds open
# for writing is closed first, whole.
# board: retained 0 0
# board: args --port-resets=4
# board: stderr-has "posix: exiting after 4 port resets"
# board: show-file /kept.txt
# board: fsck
import microcontroller, os
if "kept.txt" in os.listdir("/"):
    raise SystemExit
kept = open("/kept.txt", "w")
kept.write("written before the reset\n" * 3)
microcontroller.disable_interrupts()
microcontroller.disable_interrupts()
microcontroller.enable_interrupts()
microcontroller.enable_interrupts()
print("balanced")
microcontroller.enable_interrupts()
print("must not print")

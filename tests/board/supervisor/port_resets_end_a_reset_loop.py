# A program that resets the board at every run is ended by --port-resets
# without a retained-memory file: the count goes on across the resets' new
# starts (two a start: boot.py's clean-up and code.py's), so three starts
# use six up and the fourth ends at its boot.py's clean-up, before code.py.
# board: args --port-resets=6
# board: stderr-has "posix: exiting after 6 port resets"
import microcontroller

print("resetting")
microcontroller.reset()

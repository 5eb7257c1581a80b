# A pin left claimed by a program is released by the collector's finaliser
# at the end of the run: after Ctrl-D the program claims it again.
# board: send-after "Press any key to enter the REPL. Use CTRL-D to reload.\r\n" "\x04"
# board: args --port-resets=3
# board: stderr-has "posix: exiting after 3 port resets"
import board
import digitalio
held = digitalio.DigitalInOut(board.LED)
held.switch_to_output(True)
print("claimed", held.value)

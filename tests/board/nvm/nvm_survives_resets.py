# Writes to nvm reach the flash at once: they survive microcontroller.reset()
# and a new start of the board, across an erase-page boundary too.
# board: runs 2
# board: args --port-resets=4 -stop_at=30
import microcontroller

m = microcontroller.nvm
print("reset reason:", microcontroller.cpu.reset_reason)
if m[0:5] == b"hello":
    print("kept:", m[0:5], m[4094:4099])
else:
    print("fresh:", m[0:5], m[4094:4099])
    m[0:5] = b"hello"
    m[4095:4098] = b"abc"
    microcontroller.reset()

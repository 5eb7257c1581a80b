# Code a sound's read runs on the output's thread rewrites a file on the SD
# card at every read, taking the card again as soon as it leaves it; the
# program's own writes of a file there get their turns all the same, each
# within a short simulated time, and the card stays whole.
# board: lib ram_block_device
# board: lib audio_read_hook
# board: sd-card 4096
# board: sd-fsck
# board: sd-show /program.txt
# board: args --port-resets=2 -stop_at=600
import board
import sdcardio
import storage
import time
from microcontroller import pin

import audio_read_hook

reads = 0


class Rewriting(audio_read_hook.HookedDevice):
    def readblocks(self, block, buf):
        global reads
        reads += 1
        with open("/sd/rewritten.txt", "w") as f:
            f.write("%-699d\n" % reads)
        super(audio_read_hook.HookedDevice, self).readblocks(block, buf)


storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
audio_read_hook.HookedDevice = Rewriting
device, sound = audio_read_hook.mount_sound()
reads = 0
i2s = board.I2SOUT()
i2s.play(sound(), loop=True)
while reads < 3:
    time.sleep(0.01)
slowest = 0
for n in range(5):
    started = time.monotonic()
    with open("/sd/program.txt", "w") as f:
        f.write("%-99d\n" % n)
    slowest = max(slowest, time.monotonic() - started)
print("the program's writes beside the read code:", "each within 2 s" if slowest < 2 else "%.1f s" % slowest)
print("the read code ran on:", reads > 3)
i2s.stop()

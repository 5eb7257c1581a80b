# A block device written in Python whose writeblocks never returns while
# the clean-up closes a file the program left open on its volume: Ctrl-C
# stops the device code there and that close fails (its traceback is
# printed); the volume's unmount then tries once more to write what the file
# held, a second Ctrl-C stops that too, and the board goes on to its prompt.
# board: lib ram_block_device
# board: args --port-resets=3
# board: send-after "stuck\r\n" "\x03"
# board: send-after "stuck\r\n" "\x03"
# board: send-after "Press any key to enter the REPL" "\r"
# board: send-after ">>> " "print(open('/code.py').readline()[:20])\r"
# board: send-after ">>> " "\x04"
import storage
import time

from ram_block_device import RAMBlockDevice


class StuckDevice(RAMBlockDevice):
    stuck = False

    def writeblocks(self, block, buf):
        if self.stuck:
            print("stuck")
            while True:
                time.sleep(0.01)
        super().writeblocks(block, buf)


bdev = StuckDevice(128)
storage.VfsFat.mkfs(bdev)
storage.mount(storage.VfsFat(bdev), "/sd")
f = open("/sd/left.txt", "w")
f.write("x" * 1000)
bdev.stuck = True
print("ends with the file open")

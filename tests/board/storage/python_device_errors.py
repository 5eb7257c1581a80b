# A block device written in Python that raises inside a file operation (its
# own error, or Ctrl-C while it waits): the operation raises that exception,
# and the FAT engine is left sound: the file closed on the failed close gives
# its write lock back and opens again for writing, and the volume works on.
# A close that Ctrl-C stopped leaves the file open, and closing it again
# finishes it (a second close of the failed one does nothing).
# board: lib ram_block_device
# board: send-after "slow device\r\n" "\x03"
import os
import storage
import time

from ram_block_device import RAMBlockDevice


class FlakyDevice(RAMBlockDevice):
    trouble = None

    def writeblocks(self, block, buf):
        if self.trouble == "error":
            raise ValueError("device gone")
        if self.trouble == "slow":
            print("slow device")
            while True:
                time.sleep(0.01)
        super().writeblocks(block, buf)


bdev = FlakyDevice(128)
storage.VfsFat.mkfs(bdev)
storage.mount(storage.VfsFat(bdev), "/sd")
for trouble in ("error", "slow"):
    f = open("/sd/%s.txt" % trouble, "w")
    f.write("x" * 1000)
    bdev.trouble = trouble
    try:
        f.close()
        print(trouble, "close passed")
    except BaseException as e:
        print(trouble, "close raises", type(e).__name__, e)
    bdev.trouble = None
    f.close()
    with open("/sd/%s.txt" % trouble, "w") as f:
        f.write("again")
    print(trouble, "opened again:", open("/sd/%s.txt" % trouble).read(), os.listdir("/sd"))

# An open fault, kept out of the test run (no .exp): a record used without
# a mount whose close failed once holds its file's accepted bytes until its
# next use; dropped and collected before that use, the bytes are gone and
# the device is free.  A board that loses nothing prints "another record:
# 5000" (or refuses with EBUSY until the bytes are written); today it
# prints "another record: 0".  Run it with board_harness.py after adding
# an .exp of the right transcript.
# board: lib ram_block_device
import gc, storage
from ram_block_device import RAMBlockDevice


class FailsOnce(RAMBlockDevice):
    fails = 0

    def writeblocks(self, block, buf):
        if self.fails:
            self.fails -= 1
            raise OSError(5, "device failed")
        super().writeblocks(block, buf)


dev = FailsOnce(256)
storage.VfsFat.mkfs(dev)
vfs = storage.VfsFat(dev)
f = vfs.open("/f.txt", "w")
f.write("0123456789" * 500)
dev.fails = 1
try:
    f.close()
except OSError as e:
    print("close:", e.errno)
del f, vfs
gc.collect()
try:
    print("another record:", storage.VfsFat(dev).stat("/f.txt")[6])
except OSError as e:
    print("another record refused:", e.errno)

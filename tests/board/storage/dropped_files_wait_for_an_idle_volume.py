# Dropped files on a volume over a block device written in Python close
# where no volume operation and no device call is under way: never inside
# the device's own writeblocks called from the middle of a FAT operation,
# whether that writeblocks collects (gc.collect()) or only allocates (and so
# starts collections of its own).  Every dropped file reads back whole, and
# the device is never entered inside itself.
# board: lib ram_block_device
import gc
import os
import storage

from ram_block_device import RAMBlockDevice


class Device(RAMBlockDevice):
    mode = None
    depth = 0
    deepest = 0

    def writeblocks(self, block, buf):
        self.depth += 1
        self.deepest = max(self.deepest, self.depth)
        if self.mode == "collect":
            gc.collect()
        elif self.mode == "allocate":
            self.log.append(bytes(buf) * 8)
            del self.log[:-4]
        super().writeblocks(block, buf)
        self.depth -= 1


bdev = Device(512)
bdev.log = []
storage.VfsFat.mkfs(bdev)
storage.mount(storage.VfsFat(bdev), "/sd")


def drop(path, text):
    f = open(path, "w")
    f.write(text)


for mode, count in (("collect", 12), ("allocate", 30)):
    bdev.mode = mode
    bdev.deepest = 0
    for i in range(count):
        drop("/sd/%s%d.txt" % (mode[0], i), chr(65 + i % 26) * 1500 + "END!")
    gc.collect()
    whole = 0
    for i in range(count):
        with open("/sd/%s%d.txt" % (mode[0], i)) as f:
            whole += f.read() == chr(65 + i % 26) * 1500 + "END!"
    print(mode, "files whole:", whole, "of", count, "deepest device call:", bdev.deepest)

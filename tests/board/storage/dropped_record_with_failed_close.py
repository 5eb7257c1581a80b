# A record used without a mount whose close failed holds the file's accepted
# bytes until they are written; dropped and collected before its next use,
# it still holds them: whoever next uses the device (another record over it,
# a mount) writes them first, so the file keeps its 5000 bytes and the use
# goes on.  A device that fails again in that write fails the use with its
# error, the bytes still held, and the next try writes them.  mkfs formats
# over them: a device failing in their write gives them up with the volume
# the format replaces, and the format goes on.
# board: lib ram_block_device
import gc, os, storage
from ram_block_device import RAMBlockDevice

DATA = "0123456789" * 500


class Fails(RAMBlockDevice):
    fails = 0

    def writeblocks(self, block, buf):
        if self.fails:
            self.fails -= 1
            raise OSError(5, "device failed")
        super().writeblocks(block, buf)


def dropped_after_a_failed_close():
    dev = Fails(256)
    storage.VfsFat.mkfs(dev)
    vfs = storage.VfsFat(dev)
    f = vfs.open("/f.txt", "w")
    f.write(DATA)
    dev.fails = 1
    try:
        f.close()
    except OSError as e:
        print("  close:", e.errno)
    del f, vfs
    gc.collect()
    return dev


def whole(vfs):
    with vfs.open("/f.txt", "r") as f:
        return f.read() == DATA


def new_record(dev):
    return whole(storage.VfsFat(dev))


def mount(dev):
    storage.mount(storage.VfsFat(dev), "/v")
    try:
        with open("/v/f.txt") as f:
            return f.read() == DATA
    finally:
        storage.umount("/v")


def mkfs(dev):
    storage.VfsFat.mkfs(dev)
    return "formatted"


try:
    os.mkdir("/v")
except OSError:
    pass
for name, use in (("a new record", new_record), ("a mount", mount), ("mkfs", mkfs)):
    for fails_again in (0, 1):
        print(name, "after a dropped record", "(the device fails again)" if fails_again else "")
        dev = dropped_after_a_failed_close()
        dev.fails = fails_again
        try:
            print("  use:", use(dev))
        except OSError as e:
            print("  use:", type(e).__name__, e)
            print("  again:", use(dev))
        if use is not mkfs:
            print("  whole after:", new_record(dev))

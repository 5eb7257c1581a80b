# A record used without a mount whose close failed still holds the file's
# bytes when the run ends: the clean-up writes them through the record, the
# record kept, dropped, or mounted read-only since (that mount wrote
# nothing: the clean-up writes them once it has unmounted the volume, and
# once the run is over for a record read-only by its own mount() call, which
# no unmount ends), as it closes the run's other files.  A device that fails again there fails that
# write only; the end goes on.
# board: lib ram_block_device
import gc, os, storage
from ram_block_device import RAMBlockDevice


class Dev(RAMBlockDevice):
    fails = 0
    name = ""
    told = False

    def writeblocks(self, block, buf):
        if self.told:
            print(self.name, "writes", "and fails" if self.fails else "")
        if self.fails:
            raise OSError(5, "device failed")
        super().writeblocks(block, buf)


def failed_close(name):
    dev = Dev(256)
    dev.name = name
    storage.VfsFat.mkfs(dev)
    vfs = storage.VfsFat(dev)
    f = vfs.open("/f.txt", "w")
    f.write("x" * 5000)
    dev.fails = 1
    try:
        f.close()
    except OSError as e:
        print(name, "close:", e.errno)
    dev.told = True
    return dev, vfs


kept = failed_close("kept")
kept[0].fails = 0
dropped_dev = failed_close("dropped")[0]
dropped_dev.fails = 0
failing = failed_close("failing again")
read_only = failed_close("read-only")
read_only[0].fails = 0
os.mkdir("/v")
storage.mount(read_only[1], "/v", readonly=True)
print("read-only size", os.stat("/v/f.txt")[6])
own_mount = failed_close("own mount")
own_mount[0].fails = 0
own_mount[1].mount(True, False)
print("own mount read-only", own_mount[1].readonly, own_mount[1].stat("/f.txt")[6])
gc.collect()
print("end of run")

# A close whose device raised once leaves its file for the record to
# settle, whether the record is mounted or used without a mount
# (`vfs.open`): the record's next use sees the 5000 bytes the writes
# accepted, another record over the device writes them before it reads the
# volume, a remount read-only settles the file first, a read-only mount
# settles it into what the record holds, nothing writes the device once the
# volume is read-only, and a record made after it all reads the file whole.
# board: lib ram_block_device
import os, storage
from ram_block_device import RAMBlockDevice


class FailsOnce(RAMBlockDevice):
    fails = 0
    writes = 0

    def writeblocks(self, block, buf):
        if self.fails:
            self.fails -= 1
            raise OSError(5, "device failed")
        self.writes += 1
        super().writeblocks(block, buf)


def failed_close(mounted):
    dev = FailsOnce(256)
    storage.VfsFat.mkfs(dev)
    vfs = storage.VfsFat(dev)
    if mounted:
        storage.mount(vfs, "/v")
        f = open("/v/f.txt", "w")
    else:
        f = vfs.open("/f.txt", "w")
    f.write("0123456789" * 500)
    dev.fails = 1
    try:
        f.close()
    except OSError as e:
        print("  close:", e.errno)
    return dev, vfs


def own_stat(dev, vfs, mounted):
    print("  its stat:", vfs.stat("/f.txt")[6])


def new_record(dev, vfs, mounted):
    try:
        print("  another record reads:", storage.VfsFat(dev).stat("/f.txt")[6])
    except OSError as e:
        print("  another record:", e.errno)


def read_only(dev, vfs, mounted):
    if mounted:
        storage.remount("/v", readonly=True)
    else:
        storage.mount(vfs, "/v", readonly=True)
    writes = dev.writes
    print("  read-only:", os.stat("/v/f.txt")[6], "device writes:", dev.writes - writes)


def whole_on_a_new_record(dev):
    with storage.VfsFat(dev).open("/f.txt", "r") as f:
        return f.read() == "0123456789" * 500


try:
    os.mkdir("/v")
except OSError:
    pass
for mounted in (True, False):
    for name, step in (("its own stat", own_stat), ("a new record", new_record), ("read-only", read_only)):
        print(name, "after a failed close,", "mounted" if mounted else "not mounted")
        dev, vfs = failed_close(mounted)
        step(dev, vfs, mounted)
        try:
            storage.umount("/v")
        except OSError:
            vfs.umount()
        print("  whole after:", whole_on_a_new_record(dev))

# A close stopped by Ctrl-C, or one whose device failed, leaves its file for
# the volume to settle.  Every change of the volume's mode or life (remount
# read-only, umount, mkfs, label, the device ending) first settles it, so
# the 5000 bytes the writes accepted are there after the change; a device
# that still fails refuses the change with its error and leaves the volume
# as it was, and nothing writes a read-only volume.
# board: lib ram_block_device
import os, storage
from ram_block_device import RAMBlockDevice


class Stopping(RAMBlockDevice):
    failing = None  # makes what every write raises, while set
    writes = 0

    def writeblocks(self, block, buf):
        if self.failing is not None:
            raise self.failing()
        self.writes += 1
        super().writeblocks(block, buf)


def left_by_a_close(dev, stop):
    """Mounts a new volume on /v, writes 5000 bytes and closes the file
    with the device raising `stop`."""
    storage.VfsFat.mkfs(dev)
    vfs = storage.VfsFat(dev)
    storage.mount(vfs, "/v")
    f = open("/v/f.txt", "w")
    f.write("x" * 5000)
    dev.failing = stop
    try:
        f.close()
    except BaseException as e:
        print("  close:", type(e).__name__)
    return vfs


def size_on(dev):
    vfs = storage.VfsFat(dev)
    storage.mount(vfs, "/v", readonly=True)
    size = os.stat("/v/f.txt")[6]
    storage.umount("/v")
    return size


try:
    os.mkdir("/v")
except OSError:
    pass
def remount(vfs):
    storage.remount("/v", readonly=True)
    print("  read-only, size", os.stat("/v/f.txt")[6])
    storage.umount("/v")


def umount(vfs):
    storage.umount("/v")


def umount_object(vfs):
    storage.umount(vfs)


def label(vfs):
    vfs.label = "NEW"
    storage.umount("/v")


CHANGES = (("remount read-only", remount), ("umount by path", umount), ("umount by object", umount_object),
           ("label", label))
STOPS = (("stopped", KeyboardInterrupt), ("failed", lambda: OSError(5, "device failed")))

for stop_name, stop in STOPS:
    for change_name, change in CHANGES:
        print(change_name, "after a", stop_name, "close")
        dev = Stopping(256)
        vfs = left_by_a_close(dev, stop)
        # A device failing still: the change is refused, the volume as it was.
        if stop_name == "failed":
            try:
                change(vfs)
                print("  not refused")
            except OSError as e:
                print("  refused:", e.errno, "mounted:", storage.getmount("/v") is vfs)
        dev.failing = None
        try:
            change(vfs)
        except OSError as e:
            print("  error", e)
        print("  size after:", size_on(dev))

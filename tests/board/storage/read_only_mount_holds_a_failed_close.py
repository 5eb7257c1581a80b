# A record used without a mount (`vfs.open`) whose close failed is mounted
# read-only: the volume shows the file whole (stat, read, listing), refuses
# writes, and nothing is written to the device through the mount and its
# unmount.  What the close left reaches the device with the device's next
# use, whichever it is, and a record made after reads the file whole:
# another record over the device, the record's own next call, a writable
# mount of it, a second read-only mount (which writes nothing either), and
# a device that fails at that use (its error, then the next use writes it);
# after a second read-only mount, the next record over the device does.
# board: lib ram_block_device
# board: lib failing_block_device
import os, storage
from ram_block_device import RAMBlockDevice
from failing_block_device import Failing, fail_close

DATA = "0123456789" * 500


def mounted_read_only_after_a_failed_close():
    dev = Failing(RAMBlockDevice(256))
    storage.VfsFat.mkfs(dev)
    vfs = storage.VfsFat(dev)
    print("  close:", fail_close(vfs, dev, "/f.txt", DATA))
    writes = dev.writes
    storage.mount(vfs, "/v", readonly=True)
    with open("/v/f.txt") as f:
        whole = f.read() == DATA
    print("  read-only:", os.stat("/v/f.txt")[6], whole, os.listdir("/v"))
    try:
        open("/v/g.txt", "w")
    except OSError as e:
        print("  a write:", e.errno)
    storage.umount("/v")
    print("  device writes through the mount and its unmount:", dev.writes - writes)
    return dev, vfs


def another_record(dev, vfs):
    storage.VfsFat(dev)


def its_own_call(dev, vfs):
    vfs.ilistdir("/")


def mounted_writable(dev, vfs):
    storage.mount(vfs, "/v")
    os.listdir("/v")
    storage.umount("/v")


def read_only_again(dev, vfs):
    writes = dev.writes
    storage.mount(vfs, "/v", readonly=True)
    size = os.stat("/v/f.txt")[6]
    storage.umount("/v")
    print("  read-only again:", size, "device writes:", dev.writes - writes)


def device_fails_again(dev, vfs):
    dev.fails = 1
    try:
        storage.VfsFat(dev)
    except OSError as e:
        print("  another record while the device fails:", e.errno)
    storage.VfsFat(dev)


try:
    os.mkdir("/v")
except OSError:
    pass
for name, step in (("another record", another_record), ("its own call", its_own_call),
                   ("mounted writable", mounted_writable), ("read-only again", read_only_again),
                   ("the device fails again", device_fails_again)):
    print(name, "after a read-only mount")
    dev, vfs = mounted_read_only_after_a_failed_close()
    writes = dev.writes
    step(dev, vfs)
    print("  written by it:", dev.writes > writes)
    with storage.VfsFat(dev).open("/f.txt", "r") as f:
        print("  whole on a new record:", f.read() == DATA)

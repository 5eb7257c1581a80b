# A read-only mount of a record whose close failed, refused (a full heap
# where the record would hold what the close left, a record made over the
# device before it was formatted), leaves the record as it was: writable,
# so its own next use and another record over the device see the file
# whole; tried again with room, the mount goes through and writes nothing.
# board: lib ram_block_device
# board: lib failing_block_device
# board: lib full_heap
import os, storage
from ram_block_device import RAMBlockDevice
from failing_block_device import Failing, fail_close
from full_heap import fill_heap

DATA = "0123456789" * 500


def full_heap(dev, vfs):
    refused = 0
    kept = True
    hog = fill_heap()
    while True:  # names only: the heap is full
        try:
            storage.mount(vfs, "/v", readonly=True)
            break
        except MemoryError:
            refused += 1
            kept = kept and not vfs.readonly
            n = 16
            while n:
                hog = hog[0]
                n -= 1
    hog = None
    print("  refused for a full heap:", refused > 0, "mode kept each time:", kept)
    return True


def formatted_since(dev, vfs):
    try:
        storage.mount(vfs, "/v", readonly=True)
    except OSError as e:
        print("  refused:", e.errno, "read-only:", vfs.readonly)
    print("  its own stat:", vfs.stat("/f.txt")[6])
    return False


def record_made_before_the_format():
    dev = Failing(RAMBlockDevice(256))
    vfs = storage.VfsFat(dev)
    storage.VfsFat.mkfs(dev)
    return dev, vfs


def record_of_a_formatted_device():
    dev = Failing(RAMBlockDevice(256))
    storage.VfsFat.mkfs(dev)
    return dev, storage.VfsFat(dev)


try:
    os.mkdir("/v")
except OSError:
    pass
for name, make, refuse in (("a full heap", record_of_a_formatted_device, full_heap),
                           ("a record made before the format", record_made_before_the_format, formatted_since)):
    print(name)
    dev, vfs = make()
    print("  close:", fail_close(vfs, dev, "/f.txt", DATA))
    writes = dev.writes
    if refuse(dev, vfs):
        with open("/v/f.txt") as f:
            print("  read-only:", f.read() == DATA, "device writes:", dev.writes - writes)
        storage.umount("/v")
    with storage.VfsFat(dev).open("/f.txt", "r") as f:
        print("  whole on a new record:", f.read() == DATA)

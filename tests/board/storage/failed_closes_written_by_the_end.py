# The run ends with 40 records used without a mount, each over a device of
# its own and each holding a failed close, most dropped: 30 over RAM, then
# 10 over image files on the drive, one of these with another file still
# open for writing, and the heap full.  The clean-up writes every one of
# those files through its record before the image files close, and the
# next run finds each whole.
# board: lib file_block_device
# board: lib ram_block_device
# board: lib failing_block_device
# board: lib full_heap
# board: runs 2
# board: fsck
import gc, os, storage
from file_block_device import FileBlockDevice
from ram_block_device import RAMBlockDevice
from failing_block_device import Failing, fail_close
from full_heap import fill_heap

DATA = "0123456789" * 200
IMAGES = 10
RAM = 30


def whole(path, name):
    vfs = storage.VfsFat(FileBlockDevice(open(path, "rb"), 24))
    try:
        with vfs.open(name, "r") as f:
            return f.read() == DATA
    except OSError as e:
        return str(e)


if "i0.bin" in os.listdir("/"):
    print("whole:", [whole("/i%d.bin" % i, "/f.txt") for i in range(IMAGES)].count(True), "of", IMAGES)
    print("the open file:", whole("/i0.bin", "/g.txt"))
    raise SystemExit


def device(i):
    if i < RAM:
        return Failing(RAMBlockDevice(24))
    path = "/i%d.bin" % (i - RAM)
    with open(path, "wb") as f:
        f.write(bytes(24 * 512))
    return Failing(FileBlockDevice(open(path, "r+b"), 24))


kept = []
for i in range(RAM + IMAGES):
    dev = device(i)
    storage.VfsFat.mkfs(dev)
    vfs = storage.VfsFat(dev)
    if i == RAM:
        g = vfs.open("/g.txt", "w")
        g.write(DATA)
    fail_close(vfs, dev, "/f.txt", DATA)
    if i % 5 == 0:
        kept.append(vfs)
    del vfs, dev
    gc.collect()
print("end of run")
# The end finds the heap full: the finishes' device code has no room but
# what the run's clean-up frees.
hog = None
hog = fill_heap()

# A block device written in Python that keeps its image in a file on the
# drive (/blk.img), mounted at /sd, and a file on /sd left open when the run
# ends: the clean-up closes the file on /sd first (its close writes through
# the device into /blk.img), then /blk.img.  The next start finds the file's
# data whole in the image.
# board: runs 2
# board: fsck
# board: lib file_block_device
import os
import storage

from file_block_device import FileBlockDevice

if "blk.img" in os.listdir("/"):
    bdev = FileBlockDevice(open("/blk.img", "rb"))
    storage.mount(storage.VfsFat(bdev), "/sd", readonly=True)
    text = open("/sd/left.txt").read()
    print("next start:", len(text), text[:3], text[-4:])
else:
    f = open("/blk.img", "w+b")
    f.write(bytes(128 * 512))
    bdev = FileBlockDevice(f)
    storage.VfsFat.mkfs(bdev)
    storage.mount(storage.VfsFat(bdev), "/sd")
    # Opened after the image, so that it lies after it on the heap.
    left = open("/sd/left.txt", "w")
    left.write("abc" * 700 + "END!")
    print("left open")

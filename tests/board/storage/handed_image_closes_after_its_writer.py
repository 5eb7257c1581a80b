# Three files left open when the run ends, none reaching another: one on a
# volume over a RAM device written in Python (/ram), the image file of a
# second volume (/sd), kept only under sys.modules, and a file on /sd whose
# device has let go of its image.  The end closes the file on /ram first
# (it lies first on the heap); its device's code hands the image back to
# /sd's device, so the file on /sd, which now writes through it, closes
# before the image does.  The next start finds the file on /sd whole.
# board: runs 2
# board: fsck
# board: lib file_block_device
# board: lib ram_block_device
import os
import storage
import sys

from file_block_device import FileBlockDevice
from ram_block_device import RAMBlockDevice


class Later(FileBlockDevice):
    # Its image is handed over by the close below; it is not written before.
    def writeblocks(self, block, buf):
        if self.f is None:
            raise OSError(5)
        super().writeblocks(block, buf)
        if armed:
            print("written:", type(self).__name__, block)


class HandsOver(RAMBlockDevice):
    def writeblocks(self, block, buf):
        if armed and later.f is None:
            later.f = sys.modules["image"]
            print("image handed over")
        super().writeblocks(block, buf)
        if armed:
            print("written:", type(self).__name__, block)


if "blk.img" in os.listdir("/"):
    storage.mount(storage.VfsFat(FileBlockDevice(open("/blk.img", "rb"))), "/sd", readonly=True)
    text = open("/sd/left.txt").read()
    print("next start:", len(text), text[:3], text[-4:])
else:
    armed = False
    later = Later(None)
    ram = HandsOver(128)
    storage.VfsFat.mkfs(ram)
    os.mkdir("/ram")
    storage.mount(storage.VfsFat(ram), "/ram")

    def setup():
        # Opened in this order, so that they lie in it on the heap.
        first = open("/ram/first.txt", "w")
        first.write("1" * 100)
        image = open("/blk.img", "w+b")
        image.write(bytes(128 * 512))
        later.f = image
        storage.VfsFat.mkfs(later)
        storage.mount(storage.VfsFat(later), "/sd")
        left = open("/sd/left.txt", "w")
        left.write("abc" * 100 + "END!")
        os.sync()
        left.write("def" * 100 + "END!")
        sys.modules["image"] = image
        later.f = None

    setup()
    armed = True
    print("left open")

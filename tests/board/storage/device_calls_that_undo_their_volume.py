# A block device written in Python whose readblocks or writeblocks, called
# from the middle of a file operation on its own volume, unmounts that
# volume, drops or deinitialises what the volume uses, keeps the buffer it
# was handed, or works on the volume again: the board goes on.  An unmount
# or another call on the volume from inside the device's call is refused
# (EBUSY) and the operation fails with that error; a dropped or deinitialised part fails the operation with
# its error; the kept buffer (and every view made from it) is released when
# the call returns, so using it later raises ValueError.  An unmount after a
# failed operation writes what it left unwritten once more; a device that
# fails again refuses the unmount with its error and the volume stays
# mounted, until the device works again.
# board: lib ram_block_device
# board: sd-card 512
import board
import os
import sdcardio
import storage
from microcontroller import pin

from ram_block_device import RAMBlockDevice

card = None


class Device(RAMBlockDevice):
    site = None
    action = None

    def call(self, site, block, buf):
        if site == self.site and self.action is not None:
            action, self.action = self.action, None
            action(self, buf)

    def readblocks(self, block, buf):
        self.call("readblocks", block, buf)
        super().readblocks(block, buf)

    def writeblocks(self, block, buf):
        self.call("writeblocks", block, buf)
        super().writeblocks(block, buf)


class CardDevice(Device):
    # The same device with its blocks on the SD card.
    def readblocks(self, block, buf):
        self.call("readblocks", block, buf)
        card.readblocks(block, buf)

    def writeblocks(self, block, buf):
        self.call("writeblocks", block, buf)
        card.writeblocks(block, buf)


def umount(dev, buf):
    storage.umount("/sd")


def drop_data(dev, buf):
    del dev.data


def deinit_card(dev, buf):
    card.deinit()


def keep(dev, buf):
    dev.kept = [buf, buf[1:4], memoryview(buf), buf.cast("H")]


def listdir_again(dev, buf):
    os.listdir("/sd")


def store(view):
    view[0] = 1


USES = (("index", lambda v: v[0]), ("len", len), ("bytes", bytes), ("slice", lambda v: v[1:2]), ("store", store),
        ("iterate", list), ("compare", lambda v: v == b""), ("hex", lambda v: v.hex()))


def uses_of_kept(dev):
    for name, use in USES:
        outcomes = set()
        for view in dev.kept:
            try:
                use(view)
                outcomes.add("reads the buffer")
            except Exception as e:
                outcomes.add("%s: %s" % (type(e).__name__, e))
        print("    kept views,", name + ":", ", ".join(sorted(outcomes)))


def read_op():
    with open("/sd/data.txt") as f:
        return len(f.read())


def write_op():
    # The first failure is reported: the close after it fails too.
    f = open("/sd/new.txt", "w")
    try:
        f.write("y" * 2000)
        f.close()
    except Exception:
        try:
            f.close()
        except OSError:
            pass
        raise
    return os.stat("/sd/new.txt")[6]


ACTIONS = (("umount", umount), ("drop its data", drop_data), ("keep the buffer", keep),
           ("listdir its volume", listdir_again), ("deinit its card", deinit_card))

for site, op in (("readblocks", read_op), ("writeblocks", write_op)):
    for name, action in ACTIONS:
        dev = (CardDevice if action is deinit_card else Device)(256)
        if action is deinit_card:
            card = sdcardio.SDCard(board.SPI(), pin.P_10)
        storage.VfsFat.mkfs(dev)
        storage.mount(storage.VfsFat(dev), "/sd")
        with open("/sd/data.txt", "w") as f:
            f.write("x" * 3000)
        dev.site, dev.action = site, action
        try:
            print(site, name + ":", "operation passed", op())
        except Exception as e:
            print(site, name + ":", type(e).__name__, e)
        if action is keep:
            uses_of_kept(dev)
        try:
            storage.umount("/sd")
        except Exception as e:
            print("    umount after:", type(e).__name__, e)
            print("    still mounted:", storage.getmount("/sd") is not None)
            if action is deinit_card:
                card = sdcardio.SDCard(board.SPI(), pin.P_10)
            else:
                dev.data = bytearray(256 * 512)
            storage.umount("/sd")
        if action is deinit_card:
            card.deinit()
print("the board goes on")

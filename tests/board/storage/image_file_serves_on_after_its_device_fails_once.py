# A volume whose image is a file on another Python device's volume (the
# drive holds /outer.img, that volume /inner.img), and the outer device
# fails once under a write of the inner volume: in the program, and in the
# board's closes at the program's end.  The image file takes the next
# writes as before, so the inner volume's failed close is written again (by
# the volume's next use, or by its unmount in the clean-up) and the next
# start finds every file of both volumes whole.
# board: runs 2
# board: fsck
# board: lib file_block_device
import os
import storage

from file_block_device import FileBlockDevice


class Inner(FileBlockDevice):
    writing = False

    def writeblocks(self, block, buf):
        self.writing = True
        try:
            super().writeblocks(block, buf)
        finally:
            self.writing = False


class Outer(FileBlockDevice):
    # The inner device under whose next write this one fails, once.
    fail_under = None

    def writeblocks(self, block, buf):
        if self.fail_under is not None and self.fail_under.writing:
            self.fail_under = None
            raise OSError(5, "the outer device fails once")
        super().writeblocks(block, buf)


def image(path, blocks, kind):
    f = open(path, "w+b")
    f.write(bytes(blocks * 512))
    device = kind(f, blocks)
    storage.VfsFat.mkfs(device)
    return device


if "outer.img" in os.listdir("/"):
    storage.mount(storage.VfsFat(FileBlockDevice(open("/outer.img", "rb"), 512)), "/outer", readonly=True)
    storage.mount(storage.VfsFat(FileBlockDevice(open("/outer/inner.img", "rb"), 128)), "/inner", readonly=True)
    for name in ("outer.txt", "program.txt", "left.txt"):
        data = open("/outer/" + name if name == "outer.txt" else "/inner/" + name).read()
        print("next start:", name, len(data), data == data[0] * 3000)
else:
    os.mkdir("/outer")
    os.mkdir("/inner")
    outer = image("/outer.img", 512, Outer)
    storage.mount(storage.VfsFat(outer), "/outer")
    inner = image("/outer/inner.img", 128, Inner)
    storage.mount(storage.VfsFat(inner), "/inner")
    with open("/outer/outer.txt", "w") as f:
        f.write("o" * 3000)
    f = open("/inner/program.txt", "w")
    f.write("p" * 3000)
    outer.fail_under = inner
    try:
        f.close()
    except OSError as e:
        print("close:", e)
    print("stat after it:", os.stat("/inner/program.txt")[6])
    left = open("/inner/left.txt", "w")
    left.write("l" * 3000)
    outer.fail_under = inner
    print("left open")

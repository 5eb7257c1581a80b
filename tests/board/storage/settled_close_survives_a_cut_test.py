#!/usr/bin/env python3
"""A file whose close failed (its device raised once) is finished by the
volume's next use, a stat; the program then idles and the board is killed
(a power cut).  The volume is a Python block device over /blk.img on the
drive whose sync flushes that image file: the finished file must be whole
in /blk.img on the drive, for a mounted volume and for a record used
without a mount, as it is after a close that succeeds.

Usage: settled_close_survives_a_cut_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402

MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1")
DATA = b"A" * 700 + b"B" * 700

PROGRAM = """\
import os, storage, time
from file_block_device import FileBlockDevice


class Device(FileBlockDevice):
    fail = False

    def writeblocks(self, block, buf):
        if self.fail:
            self.fail = False
            raise OSError(5, "the device fails once")
        super().writeblocks(block, buf)

    # A sync of the volume reaches the image file on the drive.
    def ioctl(self, op, arg):
        if op == 3:
            self.f.flush()
            return 0
        return super().ioctl(op, arg)


dev = Device(open("/blk.img", "r+b"), 128)
vfs = storage.VfsFat(dev)
if %(mounted)r:
    os.mkdir("/v")
    storage.mount(vfs, "/v")
    opener, stat = open, os.stat
    name = "/v/data.txt"
else:
    opener, stat = vfs.open, vfs.stat
    name = "/data.txt"
f = opener(name, "wb")
f.write(%(data)r)
dev.fail = True
try:
    f.close()
except OSError as e:
    print("close:", e)
print("size after the next use:", stat(name)[6])
print("SETTLED")
while True:
    time.sleep(1)
"""


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="settled-cut-") as tmp:
        blk = os.path.join(tmp, "blk.img")
        subprocess.run(["mkfs.fat", "-C", blk, "64"], check=True, capture_output=True)
        with open(blk, "rb") as f:
            blk_bytes = f.read()
        with open(os.path.join(os.path.dirname(HERE), "lib", "file_block_device.py"), "rb") as f:
            device = f.read()
        for mounted in (True, False):
            name = "mounted" if mounted else "without a mount"
            image = os.path.join(tmp, "flash.bin")
            program = PROGRAM % {"mounted": mounted, "data": DATA}
            bh.make_image(args.bk_flash, image, {"/code.py": program.encode(), "/blk.img": blk_bytes,
                                                 "/lib/file_block_device.py": device})
            proc = bh.start_console_board(args.brasswick, image, tmp, ["--display_headless"])
            try:
                console = bh.read_console_until(proc, b"SETTLED", name)
            finally:
                bh.kill_board(proc)
            assert b"size after the next use: %d" % len(DATA) in console, "%s: %r" % (name, console[-400:])
            bh.fsck_finds_only_lost_clusters(image)
            with open(blk, "wb") as f:
                f.write(bh.drive_get(args.bk_flash, image, "/blk.img") or b"")
            bh.fsck_finds_only_lost_clusters(blk)
            got = subprocess.run(["mtype", "-i", blk, "::data.txt"], capture_output=True, env=MTOOLS).stdout
            assert got == DATA, "%s: after the cut the finished file holds %d of %d bytes" % (
                name, len(got), len(DATA))
            print("%s: the file finished by its next use is whole after a cut" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())

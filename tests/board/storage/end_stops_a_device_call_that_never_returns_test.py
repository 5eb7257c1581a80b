#!/usr/bin/env python3
"""The board's end waits for a block device's call under way only for a
grace: a Python device whose writeblocks never returns (sleeping, or
spinning and catching every stop) is stopped after it, and the board ends
with 143, the program not going on past the write.  The drive stays sound.

Usage: end_stops_a_device_call_that_never_returns_test.py --brasswick EXE --bk-flash EXE
"""
import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402

PROGRAM = b"""\
import storage, time
from file_block_device import FileBlockDevice

class Stuck(FileBlockDevice):
    stuck = False
    def writeblocks(self, block, buf):
        if self.stuck:
            print("STUCK")
            while True:
                try:
                    while True:
                        if SLEEPS:
                            time.sleep(0.01)
                except BaseException:
                    pass
        super().writeblocks(block, buf)

img = open("/blk.img", "w+b")
img.write(bytes(128 * 512))
bdev = Stuck(img)
storage.VfsFat.mkfs(bdev)
storage.mount(storage.VfsFat(bdev), "/sd")
f = open("/sd/x.txt", "w")
bdev.stuck = True
f.write("x" * 600)
f.flush()
print("NOT STOPPED")
"""

CASES = (("sleeping", True), ("spinning", False))


def main():
    args = bh.script_args()
    with open(os.path.join(os.path.dirname(HERE), "lib", "file_block_device.py"), "rb") as f:
        device = f.read()
    with tempfile.TemporaryDirectory(prefix="end-stuck-") as tmp:
        for name, sleeps in CASES:
            image = os.path.join(tmp, name + ".bin")
            program = b"SLEEPS = %r\n" % sleeps + PROGRAM
            bh.make_image(args.bk_flash, image, {"/code.py": program, "/lib/file_block_device.py": device})
            proc = bh.start_console_board(args.brasswick, image, tmp)
            try:
                bh.read_console_until(proc, b"STUCK\r\n", name)
                out, _ = bh.ends_with(proc, name, 128 + signal.SIGTERM, signal.SIGTERM)
            finally:
                bh.kill_board(proc)
            assert b"NOT STOPPED" not in out, "%s: the program went on past the write" % name
            fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
            assert fsck.returncode == 0, "%s: fsck.fat of the drive:\n%s" % (name, fsck.stdout)
            print("%s: as expected" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())

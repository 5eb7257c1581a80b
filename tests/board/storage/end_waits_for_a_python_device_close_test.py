#!/usr/bin/env python3
"""SIGTERM landing while a block device written in Python writes for a
closing file (in the clean-up after the run, or in the collector's closes
of dropped files that gc.collect() runs) does not stop that writeblocks:
the close finishes, then the board ends (143).  The device keeps its image
in /blk.img on the drive; after the end fsck.fat accepts the drive and the
device's image, and the file reads back whole from it.  A second signal
still ends the board at once.

Usage: end_waits_for_a_python_device_close_test.py --brasswick EXE --bk-flash EXE
"""
import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402

TEXT = b"abc" * 700 + b"END!"

# writeblocks waits for a console key once `slow` is set: the test sends the
# signal first, then the key.
PROGRAM = b"""\
import gc, os, storage, supervisor, sys, time
from file_block_device import FileBlockDevice

class FileDevice(FileBlockDevice):
    slow = False
    def writeblocks(self, block, buf):
        if self.slow:
            self.slow = False
            print("WRITING")
            while not supervisor.runtime.serial_bytes_available:
                time.sleep(0.01)
            sys.stdin.read(1)
        super().writeblocks(block, buf)

img = open("/blk.img", "w+b")
img.write(bytes(128 * 512))
bdev = FileDevice(img)
storage.VfsFat.mkfs(bdev)
storage.mount(storage.VfsFat(bdev), "/sd")
f = open("/sd/left.txt", "w")
f.write("abc" * 700 + "END!")
bdev.slow = True
if WHERE == "drain":
    f = None
    gc.collect()
    print("NOT STOPPED")
    while True:
        time.sleep(0.1)
"""

# (name, where the close runs, the signals sent before the key, status, whether
# the file must be whole)
CASES = (
    ("SIGTERM in the clean-up's close", "clean-up", (signal.SIGTERM,), 143, True),
    ("SIGTERM in the collector's close", "drain", (signal.SIGTERM,), 143, True),
    ("two SIGTERMs in the clean-up's close", "clean-up", (signal.SIGTERM, signal.SIGTERM), -signal.SIGTERM, False),
)


def image_file(args, image, tmp, name):
    """The device image's /left.txt, after fsck.fat of both images."""
    for path in (image, None):
        if path is None:
            path = os.path.join(tmp, "blk.img")
            with open(path, "wb") as f:
                f.write(bh.drive_get(args.bk_flash, image, "/blk.img") or b"")
        fsck = subprocess.run(["fsck.fat", "-n", path], capture_output=True, text=True)
        assert fsck.returncode == 0 and "Reclaimed" not in fsck.stdout, "%s: fsck.fat of %s:\n%s" % (
            name, path, fsck.stdout)
    got = subprocess.run(["mtype", "-i", path, "::/left.txt"], capture_output=True,
                         env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    return got.stdout if got.returncode == 0 else None


def run_case(args, tmp, name, where, signals, status, whole):
    image = os.path.join(tmp, name.replace(" ", "_").replace("'", "") + ".bin")
    program = b'WHERE = "%s"\n' % where.encode() + PROGRAM
    with open(os.path.join(os.path.dirname(HERE), "lib", "file_block_device.py"), "rb") as f:
        device = f.read()
    bh.make_image(args.bk_flash, image, {"/code.py": program, "/lib/file_block_device.py": device})
    # Paced, so that the device's wait for the key (host time) stays well
    # within how long the end waits for the clean-up (simulated time).
    proc = bh.start_console_board(args.brasswick, image, tmp, args=["-rt"])
    try:
        bh.read_console_until(proc, b"WRITING\r\n", name)
        # Each signal taken before the next and before the key: two sent at
        # once may be taken as one, and a key first lets the close finish.
        for signo in signals:
            bh.send_until_taken(proc, signo, name)
        if proc.poll() is None:
            proc.stdin.write(b"k")
            proc.stdin.flush()
        out, _ = bh.ends_with(proc, name, status)
    finally:
        bh.kill_board(proc)
    assert b"NOT STOPPED" not in out, "%s: the program ran on after the collector's closes" % name
    if whole:
        got = image_file(args, image, tmp, name)
        assert got == TEXT, "%s: /left.txt holds %r bytes, not the %d written" % (
            name, None if got is None else len(got), len(TEXT))


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="end-waits-") as tmp:
        for case in CASES:
            run_case(args, tmp, *case)
            print("%s: as expected" % case[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())

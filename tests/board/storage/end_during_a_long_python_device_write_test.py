#!/usr/bin/env python3
"""The board's end landing in one long write (600 KB in one call, several
seconds of simulated time) to a FAT volume over a block device written in
Python, its image a file on the SD card: the write goes on to its end, each
of its device calls within its grace, and the clean-up closes the file.
After the end (the time limit, in the middle of the second write): status
0, fsck.fat accepts the card and the inner volume, and both files hold the
whole data.

Usage: end_during_a_long_python_device_write_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402

MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1")
DATA = bytes(range(256)) * 2400

PROGRAM = b"""\
import board, os, sdcardio, storage, time
from microcontroller import pin
from file_block_device import FileBlockDevice
for d in ("/img", "/sd"):
    try:
        os.mkdir(d)
    except OSError:
        pass
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
storage.mount(storage.VfsFat(FileBlockDevice(open("/sd/img.bin", "r+b"), 4096)), "/img")
data = bytes(range(256)) * 2400
n = 0
while True:
    f = open("/img/big%d.bin" % (n % 2), "wb")
    print("writing", n, time.monotonic())
    f.write(data)
    f.close()
    n += 1
"""


def fsck(path, what):
    r = subprocess.run(["fsck.fat", "-n", path], capture_output=True, text=True)
    assert r.returncode == 0 and "Reclaimed" not in r.stdout, "fsck.fat of %s:\n%s" % (what, r.stdout)


def main():
    args = bh.script_args()
    with open(os.path.join(os.path.dirname(HERE), "lib", "file_block_device.py"), "rb") as f:
        device = f.read()
    with tempfile.TemporaryDirectory(prefix="end-long-write-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM, "/lib/file_block_device.py": device})
        card = os.path.join(tmp, "card.img")
        inner = os.path.join(tmp, "inner.img")
        subprocess.run(["mkfs.fat", "-C", card, "8192"], check=True, capture_output=True)
        subprocess.run(["mkfs.fat", "-C", inner, "2048"], check=True, capture_output=True)
        subprocess.run(["mcopy", "-i", card, inner, "::img.bin"], check=True, env=MTOOLS)
        # Each write takes some 2.7 s of simulated time from about 2 s on:
        # the time limit lands in the middle of the second.
        proc = bh.start_console_board(args.brasswick, image, tmp, ["--sd-card=" + card, "-stop_at=6"])
        out, _ = bh.ends_with(proc, "time limit", 0)
        assert b"writing 1 " in out and b"writing 2 " not in out, "the end came elsewhere:\n%r" % out[-300:]
        fsck(card, "the card")
        subprocess.run(["mcopy", "-o", "-i", card, "::img.bin", inner], check=True, env=MTOOLS)
        fsck(inner, "the inner volume")
        for name in ("big0.bin", "big1.bin"):
            got = subprocess.run(["mtype", "-i", inner, "::" + name], capture_output=True, env=MTOOLS).stdout
            assert got == DATA, "%s holds %d bytes, not the whole data" % (name, len(got))
    print("the write completed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The clean-up's closes run to their end whatever ends the board while
they move: files left open on a Python block device whose every write takes
three seconds (paced: of host time too; its blocks kept in a file on the SD
card) are closed whole after SIGTERM, SIGHUP, SIGINT, a closed console and
the -stop_at time limit, though their closes take longer than the end's own
wait for the program's code and each write stores nothing for seconds
(but less than the while after which held work that stores nothing is
stopped).  After each end the card and the device's image in it pass
fsck.fat -n, and mtools reads every file back whole.

Usage: slow_closes_in_the_clean_up_test.py --brasswick EXE --bk-flash EXE [--row K/N]
"""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

FILES = 4
TEXT = "slow close %d\n"
PROGRAM = b"""\
import board, os, sdcardio, storage, time
from microcontroller import pin
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
class Slow:
    def __init__(self, f):
        self.f = f
        self.slow = False
    def readblocks(self, block, buf):
        self.f.seek(block * 512)
        self.f.readinto(buf)
    def writeblocks(self, block, buf):
        if self.slow:
            time.sleep(3)
        self.f.seek(block * 512)
        self.f.write(buf)
        self.f.flush()
    def ioctl(self, op, arg):
        if op == 4:
            return 128
        if op == 5:
            return 512
with open("/sd/dev.img", "wb") as f:
    f.write(bytes(128 * 512))
dev = Slow(open("/sd/dev.img", "r+b"))
storage.VfsFat.mkfs(dev)
os.mkdir("/slow")
storage.mount(storage.VfsFat(dev), "/slow")
held = [open("/slow/f%d.txt" % i, "w") for i in range(FILES)]
for i, f in enumerate(held):
    f.write(TEXT % i)
dev.slow = True
print("READY")
while True:
    time.sleep(0.01)
""".replace(b"FILES", str(FILES).encode()).replace(b"TEXT", repr(TEXT).encode())

# How each end is made, and the status it gives.
ENDS = {
    "term": (signal.SIGTERM, 143),
    "hup": (signal.SIGHUP, 129),
    "int": (signal.SIGINT, 130),
    "closed-console": ("close", 1),
    "stop-at": ("stop_at", 0),
}

NO_CHECK = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def fsck_clean(image, name, what):
    fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    assert fsck.returncode == 0 and "Reclaimed" not in fsck.stdout, "%s: fsck.fat -n of %s:\n%s" % (
        name, what, fsck.stdout)


def run_row(args, tmp, row):
    how, status = ENDS[row]
    image, card, inner = (os.path.join(tmp, row + suffix) for suffix in (".bin", ".sd", ".dev"))
    bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
    subprocess.run(["mkfs.fat", "-C", card, "2048"], check=True, capture_output=True)
    # The program reaches READY within a few seconds; paced, so that the
    # device's writes take host time.
    limit = ["-stop_at=8"] if how == "stop_at" else []
    proc = bh.start_console_board(args.brasswick, image, tmp,
                                  ["-rt", "--sd-card=" + card, "--display_headless", *limit])
    try:
        bh.read_console_until(proc, b"READY", row)
        if how == "close":
            proc.stdout.close()
        bh.ends_with(proc, row, status, how if isinstance(how, signal.Signals) else None)
    finally:
        bh.kill_board(proc)
    fsck_clean(card, row, "the card")
    subprocess.run(["mcopy", "-n", "-i", card, "::/dev.img", inner], check=True, env=NO_CHECK)
    fsck_clean(inner, row, "the device's image")
    for i in range(FILES):
        got = subprocess.run(["mtype", "-i", inner, "::/f%d.txt" % i], capture_output=True, env=NO_CHECK).stdout
        assert got == (TEXT % i).encode(), "%s: /slow/f%d.txt holds %r" % (row, i, got)


def main():
    args = bh.script_args()
    rows = bh.rows(args, list(ENDS))
    with tempfile.TemporaryDirectory(prefix="slow-closes-") as tmp:
        for row in rows:
            run_row(args, tmp, row)
            print("%s: every file on the slow device closed whole" % row)
    return 0


if __name__ == "__main__":
    sys.exit(main())

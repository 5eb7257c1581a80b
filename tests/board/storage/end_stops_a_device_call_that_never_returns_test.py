#!/usr/bin/env python3
"""The board's end waits for a block device's call under way only for a
grace: a Python device whose writeblocks never returns (sleeping, or
spinning and catching every stop) is stopped after it, and the board ends
with 143, the program not going on past the write.  The drive stays sound.
And it waits for the program's device work at most ten seconds of simulated
time from the end: one write of many slow calls (each under the grace) is
stopped then (the time limit at 3 s: the program's device code runs no
later than 13.5 s), while the clean-up's close of the file runs to its end
(a few calls more).  A device that never returns from the clean-up's close
of a file left open (catching every stop) is stopped there once it has
stored nothing for a while (also one waiting in input()), and the clean
end goes on: the files left open on the drive and on the card after it
are closed whole.

Usage: end_stops_a_device_call_that_never_returns_test.py --brasswick EXE --bk-flash EXE
"""
import os
import re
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

# A RAM device whose every write, once slow, takes 0.5 s: one write of
# 200 KB makes hundreds of such calls.  In the clean-up's close, once
# stuck, it never returns.  Each call shows its simulated time.
LIMITED = b"""\
import storage, time
class Dev:
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)
        self.mode = None
    def readblocks(self, block, buf):
        buf[:] = self.data[block * 512:block * 512 + len(buf)]
    def writeblocks(self, block, buf):
        if self.mode is not None:
            print("CALL %.3f" % time.monotonic())
        while self.mode == "stuck":
            try:
                time.sleep(0.5)
                print("CALL %.3f" % time.monotonic())
            except BaseException:
                pass
        while self.mode == "input":
            try:
                input()
            except BaseException:
                pass
        if self.mode == "slow":
            time.sleep(0.5)
        self.data[block * 512:block * 512 + len(buf)] = buf
    def ioctl(self, op, arg):
        if op == 4:
            return len(self.data) // 512
        if op == 5:
            return 512
bdev = Dev(700)
storage.VfsFat.mkfs(bdev)
storage.mount(storage.VfsFat(bdev), "/sd")
f = open("/sd/big.bin", "wb")
f.write(bytes(4096))
drive = open("/drive.txt", "w")
drive.write("drive " * 300)
if CARD:
    import board, os, sdcardio
    from microcontroller import pin
    os.mkdir("/card")
    storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/card")
    kept = open("/card/kept.txt", "w")
    kept.write("kept " * 400)
bdev.mode = MODE
if MODE == "slow":
    f.write(bytes(200000))
    print("NOT STOPPED")
while True:
    time.sleep(1)
"""

# (name, the device's mode, a card's file open too)
LIMITED_CASES = (
    ("one write of many slow calls", "slow", False),
    ("a close in the clean-up that never returns", "stuck", False),
    ("a close in the clean-up that waits in input()", "input", False),
    ("a card's file closed after a close that never returns", "stuck", True),
)
END_AT = 3.0
LIMIT = 10.0


def check_limited(args, tmp):
    for name, mode, card in LIMITED_CASES:
        image = os.path.join(tmp, mode + ".bin")
        bh.make_image(args.bk_flash, image, {"/code.py": b"MODE = %r\nCARD = %r\n" % (mode, card) + LIMITED})
        extra = ["-stop_at=%g" % END_AT]
        card_image = os.path.join(tmp, "card.img")
        if card:
            if os.path.exists(card_image):
                os.remove(card_image)
            subprocess.run(["mkfs.fat", "-C", card_image, "8192"], check=True, capture_output=True)
            extra.append("--sd-card=" + card_image)
        run = bh.run_board(args.brasswick, image, args=extra)
        calls = [float(t) for t in re.findall(rb"CALL (\d+\.\d+)", run.console)]
        assert run.exit_code == 0, "%s: status %r:\n%r" % (name, run.exit_code, run.console[-500:])
        assert calls, "%s: the device was never called:\n%r" % (name, run.console[-500:])
        assert b"NOT STOPPED" not in run.console, "%s: the program went on past the write" % name
        cut = "the board ends as at a power cut" in run.stderr
        if mode == "slow":
            assert not cut, "%s: the clean end did not finish:\n%s" % (name, run.stderr[-800:])
            program_calls = [t for t in calls if t <= END_AT + LIMIT + 0.5]
            assert len(program_calls) < len(calls) <= len(program_calls) + 8, (
                "%s: the program's device code ran until %.3f s, the close's calls at %r" % (
                    name, max(program_calls), calls[len(program_calls):]))
            fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
            assert fsck.returncode == 0, "%s: fsck.fat of the drive:\n%s" % (name, fsck.stdout)
        else:
            assert not cut, "%s: the stuck close was not stopped:\n%s" % (name, run.stderr[-800:])
            # Stopped as it stood still, not at once.
            assert mode == "input" or len(calls) >= 3, "%s: the close was stopped at once: %r" % (name, calls)
            fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
            assert fsck.returncode == 0, "%s: fsck.fat of the drive:\n%s" % (name, fsck.stdout)
            got = bh.drive_get(args.bk_flash, image, "/drive.txt")
            assert got == b"drive " * 300, "%s: the drive's file holds %r" % (name, got)
            if card:
                fsck = subprocess.run(["fsck.fat", "-n", card_image], capture_output=True, text=True)
                assert fsck.returncode == 0, "%s: fsck.fat of the card:\n%s" % (name, fsck.stdout)
                got = subprocess.run(["mtype", "-i", card_image, "::/kept.txt"], capture_output=True,
                                     env=dict(os.environ, MTOOLS_SKIP_CHECK="1")).stdout
                assert got == b"kept " * 400, "%s: the card's file holds %r" % (name, got)
        print("%s: as expected" % name)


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
        check_limited(args, tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())

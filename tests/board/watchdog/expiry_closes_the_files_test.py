#!/usr/bin/env python3
"""A watchdog in RESET mode that nobody feeds expires in the middle of the
program's run, the program holding a file open for writing (3000 bytes
written, not closed) on the drive, the SD card or a FAT volume over a
Python block device: asleep, inside a long native call, catching every
stop in its loop, or inside the device's write.  The board resets as at
the program's own reset: the program is stopped, the file closes whole,
and the next start reports the watchdog as the reason.

Usage: expiry_closes_the_files_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402

DATA = b"x" * 3000

PROGRAM = """\
import microcontroller, os, re, storage, time
from watchdog import WatchDogMode

VOLUME, WHERE = %r, %r
if microcontroller.cpu.reset_reason == microcontroller.ResetReason.WATCHDOG:
    print("AFTER THE WATCHDOG", microcontroller.watchdog.mode)
    raise SystemExit
if VOLUME == "card":
    import board, sdcardio
    from microcontroller import pin
    storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
    path = "/sd/data.txt"
elif VOLUME == "device":
    from file_block_device import FileBlockDevice

    class SlowDevice(FileBlockDevice):
        slow = False

        def writeblocks(self, block, buf):
            if self.slow:
                time.sleep(0.4)
            super().writeblocks(block, buf)

    try:
        os.mkdir("/img")
    except OSError:
        pass
    device = SlowDevice(open("/img.bin", "r+b"), 128)
    storage.mount(storage.VfsFat(device), "/img")
    path = "/img/data.txt"
else:
    path = "/data.txt"
f = open(path, "w")
f.write("x" * 2000)
wd = microcontroller.watchdog
wd.timeout = 0.1
wd.mode = WatchDogMode.RESET
print("READY")
if WHERE == "inside the device's write":
    device.slow = True
    f.write("x" * 1000)
    f.flush()
else:
    f.write("x" * 1000)
if WHERE == "asleep":
    time.sleep(60)
elif WHERE == "in a native call":
    re.match("(a|aa)*c", "a" * 60)
elif WHERE == "catching its stop":
    while True:
        try:
            time.sleep(60)
        except BaseException:
            pass
print("NEVER")
"""

WHERES = ("asleep", "in a native call", "catching its stop")
CASES = [(volume, where) for volume in ("drive", "card", "device") for where in WHERES]
CASES.append(("device", "inside the device's write"))


def file_on(tmp, bk_flash, image, card, volume):
    """The file's bytes on its volume, fsck.fat having accepted the volume
    (None when the file is not there)."""
    if volume == "drive":
        return bh.drive_get(bk_flash, image, "/data.txt")
    fat = card
    if volume == "device":
        fat = os.path.join(tmp, "inner-read.img")
        with open(fat, "wb") as f:
            f.write(bh.drive_get(bk_flash, image, "/img.bin") or b"")
    return bh.sound_fat_file(fat, "data.txt")


def run_case(args, tmp, number, case):
    volume, where = case
    name = "%s, %s" % (volume, where)
    image = bh.make_image_with_a_nested_volume(args.bk_flash, tmp, (PROGRAM % (volume, where)).encode())
    card = os.path.join(tmp, "card.img")
    if os.path.exists(card):
        os.remove(card)
    subprocess.run(["mkfs.fat", "-C", card, "8192"], check=True, capture_output=True)
    run = bh.run_board(args.brasswick, image, ["--sd-card=" + card, "-stop_at=40"], cwd=tmp)
    text = bytes(run.console) + run.stderr.encode()
    try:
        if b"resetting the board" not in text or b"AFTER THE WATCHDOG None" not in run.console or b"NEVER" in text:
            raise AssertionError("no reset by the watchdog, or not where it expired:\n%s" %
                                 text[-1500:].decode(errors="replace"))
        got = file_on(tmp, args.bk_flash, image, card, volume)
        if got != DATA:
            raise AssertionError("the file holds %s of %d bytes" % ("nothing" if got is None else len(got), len(DATA)))
    except AssertionError as e:
        return "%s: %s" % (name, e)
    return None


def main():
    args = bh.script_args()
    return bh.run_table(args, CASES, lambda tmp, number, case: run_case(args, tmp, number, case),
                        lambda case: "%s, %s:" % case)


if __name__ == "__main__":
    sys.exit(main())

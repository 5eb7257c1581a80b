#!/usr/bin/env python3
"""A program that has called microcontroller.disable_interrupts() (once, or
nested) holds a 3,000-byte file open for writing on the drive or the SD
card, and then resets the board itself or computes without end under a
watchdog in RESET mode.  The board restarts either way, naming the reset's
cause, and the file reads back whole; fsck.fat -n accepts the volume.

Usage: resets_with_interrupts_disabled_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402

DATA = b"x" * 3000

PROGRAM = """\
import microcontroller, storage
from watchdog import WatchDogMode

VOLUME, RESET, DEPTH = %r, %r, %d
reason = microcontroller.cpu.reset_reason
if reason in (microcontroller.ResetReason.WATCHDOG, microcontroller.ResetReason.SOFTWARE):
    print("AGAIN", reason)
    raise SystemExit
path = "/data.txt"
if VOLUME == "card":
    import board, sdcardio
    from microcontroller import pin
    storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
    path = "/sd/data.txt"
f = open(path, "w")
f.write("x" * 2000)
f.write("x" * 1000)
if RESET == "watchdog":
    wd = microcontroller.watchdog
    wd.timeout = 0.5
    wd.mode = WatchDogMode.RESET
for _ in range(DEPTH):
    microcontroller.disable_interrupts()
print("LOCKED")
if RESET == "watchdog":
    n = 0
    while True:
        n += 1
microcontroller.reset()
print("NEVER")
"""

CASES = [(volume, reset, depth) for volume in ("drive", "card") for reset in ("program", "watchdog")
         for depth in (1, 2)]
REASONS = {"program": b"AGAIN microcontroller.ResetReason.SOFTWARE",
           "watchdog": b"AGAIN microcontroller.ResetReason.WATCHDOG"}


def run_case(args, tmp, case):
    volume, reset, depth = case
    image = os.path.join(tmp, "flash.bin")
    bh.make_image(args.bk_flash, image, {"/code.py": (PROGRAM % case).encode()})
    card = os.path.join(tmp, "card.img")
    if os.path.exists(card):
        os.remove(card)
    subprocess.run(["mkfs.fat", "-C", card, "8192"], check=True, capture_output=True)
    name = "%s, %s, depth %d" % case
    try:
        run = bh.run_board(args.brasswick, image, ["--sd-card=" + card, "-stop_at=40"], cwd=tmp)
        text = bytes(run.console) + run.stderr.encode()
        if b"LOCKED" not in run.console or REASONS[reset] not in run.console or b"NEVER" in text:
            raise AssertionError("no restart by the %s's reset:\n%s" % (reset, text[-1500:].decode(errors="replace")))
        got = bh.sound_fat_file(image if volume == "drive" else card, "data.txt")
        if got != DATA:
            raise AssertionError("the file holds %s of %d bytes" % ("nothing" if got is None else len(got), len(DATA)))
    except (AssertionError, bh.HarnessError) as e:
        return "%s: %s" % (name, e)
    return None


def main():
    args = bh.script_args()
    return bh.run_table(args, CASES, lambda tmp, number, case: run_case(args, tmp, case),
                        lambda case: "%s, %s, depth %d:" % case)


if __name__ == "__main__":
    sys.exit(main())

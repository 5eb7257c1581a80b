#!/usr/bin/env python3
"""The watchdog in RESET mode is held through the run's clean-up, so that a
slow close completes whole; a close that never completes (a Python block
device's write that never returns, catching every stop, asleep,
spinning or waiting in input()) does not hold the board for ever: once it stands still past the
timeout, the watchdog resets the board as it does a hung program.  The
program ends cleanly, dies of an error or resets, or stops the watchdog
and the device's own code arms it inside the close.  The close that stands
still fails; the file the program left open on the drive closes whole
(fsck.fat -n accepts the drive, and finds at most lost clusters on the
device's volume), and the next start reports the watchdog as the reason.
A close asleep or in input() runs paced (it stands still for seconds of
host time, which unpaced its sleeps would fill with work); one spinning
runs unpaced.

Usage: held_countdown_ends_a_standing_close_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402
import made_once  # noqa: E402

PROGRAM = """\
import microcontroller, os, storage, time
from watchdog import WatchDogMode
from file_block_device import FileBlockDevice

END, STANDS = %r, %r
wd = microcontroller.watchdog


class StuckDevice(FileBlockDevice):
    stuck = False

    def writeblocks(self, block, buf):
        if self.stuck:
            self.stuck = False
            if END == "armed in the close":
                wd.timeout = 0.5
                wd.mode = WatchDogMode.RESET
            print("standing")
            while True:
                try:
                    if STANDS == "asleep":
                        time.sleep(0.5)
                    elif STANDS == "in input()":
                        input()
                    else:
                        while True:
                            pass
                except BaseException:
                    pass
        super().writeblocks(block, buf)


if microcontroller.cpu.reset_reason == microcontroller.ResetReason.WATCHDOG:
    print("AFTER THE WATCHDOG", os.stat("/keep.txt")[6], wd.mode)
else:
    try:
        os.mkdir("/img")
    except OSError:
        pass
    device = StuckDevice(open("/img.bin", "r+b"), 128)
    storage.mount(storage.VfsFat(device), "/img")
    keep = open("/keep.txt", "w")
    keep.write("k" * 3000)
    f = open("/img/data.txt", "w")
    f.write("x" * 3000)
    if END != "armed in the close":
        wd.timeout = 0.5
        wd.mode = WatchDogMode.RESET
    device.stuck = True
    print("READY")
    if END == "error":
        raise ValueError("the program dies")
    if END == "reset":
        microcontroller.reset()
"""

# (how the run ends, the port resets that end the board in the second start)
ENDS = (("end", 5), ("error", 5), ("reset", 4), ("armed in the close", 5))
CASES = [(end, resets, stands) for end, resets in ENDS for stands in ("asleep", "spinning", "in input()")]


def run_case(args, tmp, case):
    end, resets, stands = case
    # The drive with its nested image is made once; each case's is a copy.
    made = os.path.join(tmp, "made.bin")
    if not os.path.exists(made):
        os.replace(bh.make_image_with_a_nested_volume(args.bk_flash, tmp, b""), made)
    image = made_once.copy_with_code(args.bk_flash, made, os.path.join(tmp, "flash.bin"),
                                     (PROGRAM % (end, stands)).encode())
    try:
        if stands == "spinning":
            run = bh.run_board(args.brasswick, image, ["--port-resets=%d" % resets], cwd=tmp)
            console, stderr = bytes(run.console), run.stderr.encode()
        else:
            # Paced: a close asleep or waiting for input stands still without
            # the processor, as unpaced its sleeps would take it.
            cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "--display_headless",
                   "--port-resets=%d" % resets]
            run = subprocess.run(cmd, stdin=subprocess.PIPE, capture_output=True, cwd=tmp, env=bh.ENV, timeout=90)
            console, stderr = run.stdout, run.stderr
    except (bh.HarnessError, subprocess.TimeoutExpired) as e:
        return "%s, %s: %s" % (end, stands, e)
    text = console + stderr
    try:
        if b"standing" not in console or b"AFTER THE WATCHDOG 3000 None" not in console:
            raise AssertionError("no reset by the watchdog, or the drive's file is not whole:\n%s" %
                                 text[-1500:].decode(errors="replace"))
        proc = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
        if proc.returncode != 0 or "Reclaimed" in proc.stdout:
            raise AssertionError("fsck.fat -n of the drive:\n%s" % proc.stdout)
        inner = os.path.join(tmp, "inner-read.img")
        with open(inner, "wb") as f:
            f.write(bh.drive_get(args.bk_flash, image, "/img.bin") or b"")
        bh.fsck_finds_only_lost_clusters(inner)
    except AssertionError as e:
        return "%s, %s: %s" % (end, stands, e)
    return None


def main():
    args = bh.script_args()
    return bh.run_table(args, CASES, lambda tmp, number, case: run_case(args, tmp, case),
                        lambda case: "%s, %s:" % (case[0], case[2]))


if __name__ == "__main__":
    sys.exit(main())

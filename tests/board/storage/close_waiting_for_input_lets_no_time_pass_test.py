#!/usr/bin/env python3
"""Device code the run's clean-up runs (a Python block device's writeblocks
in the close of a file the program left open) waits for a line of the
console's input while no end is asked for and no watchdog runs: nothing
watches that close stand still, so the board waits as the program's own
input() does, letting no more simulated time pass than the board's own timers
take (seconds), however long the line takes to come (an unpaced board let
hours of it pass, spinning the host's CPU).
The close then completes, and fsck.fat -n accepts the drive.

Usage: close_waiting_for_input_lets_no_time_pass_test.py --brasswick EXE --bk-flash EXE
"""
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402

PROGRAM = b"""\
import os, storage, time
from file_block_device import FileBlockDevice


class AskingDevice(FileBlockDevice):
    ask = False

    def writeblocks(self, block, buf):
        if self.ask:
            self.ask = False
            start = time.monotonic()
            print("ASK")
            answer = input()
            print("got", answer, "after", int(time.monotonic() - start), "s")
        super().writeblocks(block, buf)


os.mkdir("/img")
device = AskingDevice(open("/img.bin", "r+b"), 128)
storage.mount(storage.VfsFat(device), "/img")
left = open("/img/left.txt", "w")
left.write("x" * 3000)
device.ask = True
print("left open")
"""


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = bh.make_image_with_a_nested_volume(args.bk_flash, tmp, PROGRAM)
        proc = bh.start_console_board(args.brasswick, image, tmp, ["--display_headless"])
        try:
            console = bh.read_console_until(proc, b"ASK", "the close's question")
            # Host time for the line to come: none of it is the board's.
            time.sleep(2)
            proc.stdin.write(b"yes\r")
            proc.stdin.flush()
            console += bh.read_console_until(proc, b" s\r\n", "the close's answer")
            bh.sigterm_ends_cleanly(proc, "the board after the close")
        finally:
            bh.kill_board(proc)
        waited = re.search(rb"got yes after (\d+) s", console)
        if waited is None or int(waited.group(1)) >= 60:
            print("FAIL: simulated time passed while the close waited:\n%s" % console[-300:].decode(errors="replace"))
            return 1
        fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
        if fsck.returncode != 0 or "Reclaimed" in fsck.stdout:
            print("FAIL: fsck.fat -n of the drive:\n%s" % fsck.stdout)
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

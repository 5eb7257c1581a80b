#!/usr/bin/env python3
"""The power cut at every flash change of a run whose program arms the
watchdog in RESET mode and ends holding a file open on a slow Python block
device whose image is a file on the drive (the board closes the file with
the countdown held, writing the image on the drive).  After each cut and a
start of the board (which finishes the drive's journal): fsck.fat -n finds
lost clusters at most on the drive and on the image, and the file there
holds a prefix of its 3000 bytes; the run the cut missed leaves it whole.
The run is recorded once and each cut's image made from its log
(board_harness.RecordedRun); the cuts are dealt to the rows of CTest in
turn.

Usage: closes_after_the_run_power_cut_test.py --brasswick EXE --bk-flash EXE [--row K/N]
"""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import board_harness as bh  # noqa: E402
from closes_after_the_run_test import DATA, PROGRAM  # noqa: E402


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="wd-closes-cut-") as tmp:
        inner_image, device = bh.inner_volume_files(tmp)
        program = (PROGRAM % ("device", "RESET", "end", False)).encode()
        base = os.path.join(tmp, "base.bin")
        bh.make_image(args.bk_flash, base, {"/code.py": program, "/img.bin": inner_image,
                                             "/lib/file_block_device.py": device})
        with open(base, "rb") as f:
            base_image = f.read()
        row, rows = args.row
        run = bh.sweep_nested_file(args, tmp, base_image, ["--port-resets=2"], "cuts part %d of %d" % (row, rows), DATA,
                                   bh.dealt_cuts(row - 1, rows))
        # Every cut's console is a part of the whole run's.
        assert "resetting the board" not in run.console.decode("utf-8", "replace") + run.stderr, "the watchdog fired"
    return 0


if __name__ == "__main__":
    sys.exit(main())

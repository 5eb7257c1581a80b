#!/usr/bin/env python3
"""The power cut at every flash change of a run that ends holding a file
open on a Python block device whose image is a file on the drive, the
device's code doing one thing once in the board's close of that file
(device_code_in_the_board_closes_test.py): raising OSError (the unmount
writes the file again before the image closes), or calling
microcontroller.reset() (the reset follows the closes).  After each cut and
a start of the board (which finishes the drive's journal): fsck.fat -n
finds lost clusters at most on the drive and on the image, and the file
there holds a prefix of its 3000 bytes; the run the cut missed leaves it
whole.  The run is recorded once and each cut's image made from its log
(board_harness.RecordedRun); each case's cuts are dealt to PARTS rows of
CTest in turn.

Usage: device_code_in_the_board_closes_power_cut_test.py --brasswick EXE --bk-flash EXE --row K/N
"""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import board_harness as bh  # noqa: E402
from device_code_in_the_board_closes_test import ACTIONS, NEXT, PROGRAM, inner_volume_files  # noqa: E402

DATA = b"x" * 3000
CASES = [action for action in ACTIONS if action[0] in ("raises once", "reset")]
PARTS = 2


def sweep_files(args, tmp, files, limit, name, part):
    """Sweeps part (K, N) of the cuts of the run of a drive holding `files`
    (the inner image /img.bin among them); `limit` is the option that ends
    the run.  Its console."""
    base = os.path.join(tmp, "base.bin")
    bh.make_image(args.bk_flash, base, files)
    with open(base, "rb") as f:
        base_image = f.read()
    return bh.sweep_nested_file(args, tmp, base_image, [limit], "%s, cuts part %d of %d" % (name, part[0] + 1, part[1]),
                                DATA, bh.dealt_cuts(*part)).console


def sweep(args, tmp, action, code, part):
    inner_image, device = inner_volume_files(tmp)
    files = {"/code.py": (PROGRAM % ("end", code)).encode(), "/img.bin": inner_image, "/next.py": NEXT,
             "/lib/file_block_device.py": device}
    # The reset's run stops at the time limit; the end's at the port
    # resets' limit.
    sweep_files(args, tmp, files, "-stop_at=60" if action == "reset" else "--port-resets=2", action, (part, PARTS))


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="device-closes-cut-") as tmp:
        for (action, code, _), part in bh.rows(args, [(case, p) for case in CASES for p in range(PARTS)]):
            sweep(args, tmp, action, code, part)
    return 0


if __name__ == "__main__":
    sys.exit(main())

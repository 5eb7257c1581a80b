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
whole.  A row of CTest each.

Usage: device_code_in_the_board_closes_power_cut_test.py --brasswick EXE --bk-flash EXE --row K/2
"""
import itertools
import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import board_harness as bh  # noqa: E402
from device_code_in_the_board_closes_test import ACTIONS, MTOOLS, NEXT, PROGRAM, inner_volume_files  # noqa: E402

DATA = b"x" * 3000
# No run makes this many changes: the sweep ends well before.
MOST_CHANGES = 5000
CASES = [action for action in ACTIONS if action[0] in ("raises once", "reset")]


def inner_file(args, tmp, image, context):
    inner = os.path.join(tmp, "inner.img")
    with open(inner, "wb") as f:
        f.write(bh.drive_get(args.bk_flash, image, "/img.bin") or b"")
    try:
        bh.fsck_finds_only_lost_clusters(inner)
    except AssertionError as e:
        raise AssertionError("%s: the image on the drive: %s" % (context, e))
    got = subprocess.run(["mtype", "-i", inner, "::data.txt"], capture_output=True, env=MTOOLS)
    return got.stdout if got.returncode == 0 else b""


def sweep_inner_file(args, tmp, files, limit, name):
    """Cuts the run of a drive holding `files` (an inner image /img.bin
    among them) at every flash change in turn, until a run ends before its
    cut; `limit` is the option that ends an uncut run.  Each cut run is
    checked as the module's docstring says, and the whole run's file must
    hold all of DATA."""
    base = os.path.join(tmp, "base.bin")
    bh.make_image(args.bk_flash, base, files)
    with open(base, "rb") as f:
        base_image = f.read()
    image = os.path.join(tmp, "flash.bin")
    for cut in itertools.takewhile(lambda cut: cut < MOST_CHANGES, bh.power_cuts()):
        with open(image, "wb") as f:
            f.write(base_image)
        cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt",
               "--display_headless", limit, "-flash_power_cut=%d" % cut]
        proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, cwd=tmp, env=bh.ENV, timeout=120)
        context = "%s, power cut at change %d" % (name, cut)
        assert proc.returncode in (0, -signal.SIGKILL), "%s: status %d" % (context, proc.returncode)
        restart = bh.run_board(args.brasswick, image, ["--port-resets=1"], cwd=tmp)
        assert restart.exit_code == 0, restart.stderr
        try:
            bh.fsck_finds_only_lost_clusters(image)
        except AssertionError as e:
            raise AssertionError("%s: the drive: %s" % (context, e))
        got = inner_file(args, tmp, image, context)
        if proc.returncode == 0:
            assert got == DATA, "%s, no cut: the file holds %d of %d bytes" % (name, len(got), len(DATA))
            print("%s: %d cuts, then a whole run" % (name, cut - 1))
            return proc.stdout
        assert DATA.startswith(got), "%s: the file holds %r" % (context, got[:40])
    raise AssertionError("%s: every run was cut" % name)


def sweep(args, tmp, action, code):
    inner_image, device = inner_volume_files(tmp)
    files = {"/code.py": (PROGRAM % ("end", code)).encode(), "/img.bin": inner_image, "/next.py": NEXT,
             "/lib/file_block_device.py": device}
    # The reset's run stops at the time limit; the end's at the port
    # resets' limit.
    sweep_inner_file(args, tmp, files, "-stop_at=60" if action == "reset" else "--port-resets=2", action)


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="device-closes-cut-") as tmp:
        for action, code, _ in bh.rows(args, CASES):
            sweep(args, tmp, action, code)
    return 0


if __name__ == "__main__":
    sys.exit(main())

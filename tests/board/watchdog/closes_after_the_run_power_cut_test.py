#!/usr/bin/env python3
"""The power cut at every flash change of a run whose program arms the
watchdog in RESET mode and ends holding a file open on a slow Python block
device whose image is a file on the drive (the board closes the file with
the countdown held, writing the image on the drive).  After each cut and a
start of the board (which finishes the drive's journal): fsck.fat -n finds
lost clusters at most on the drive and on the image, and the file there
holds a prefix of its 3000 bytes; the run the cut missed leaves it whole.

Usage: closes_after_the_run_power_cut_test.py --brasswick EXE --bk-flash EXE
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
from closes_after_the_run_test import DATA, MTOOLS, PROGRAM  # noqa: E402

# No run makes this many changes: the sweep ends well before.
MOST_CHANGES = 5000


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


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="wd-closes-cut-") as tmp:
        base = os.path.join(tmp, "base.bin")
        inner = os.path.join(tmp, "inner.img")
        subprocess.run(["mkfs.fat", "-C", inner, "64"], check=True, capture_output=True)
        with open(inner, "rb") as f:
            inner_image = f.read()
        with open(os.path.join(os.path.dirname(HERE), "lib", "file_block_device.py"), "rb") as f:
            device = f.read()
        program = (PROGRAM % ("device", "RESET", "end", False)).encode()
        bh.make_image(args.bk_flash, base, {"/code.py": program, "/img.bin": inner_image,
                                             "/lib/file_block_device.py": device})
        with open(base, "rb") as f:
            base_image = f.read()
        image = os.path.join(tmp, "flash.bin")
        for cut in itertools.takewhile(lambda cut: cut < MOST_CHANGES, bh.power_cuts()):
            with open(image, "wb") as f:
                f.write(base_image)
            cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt",
                   "--display_headless", "--port-resets=2", "-flash_power_cut=%d" % cut]
            proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, cwd=tmp, env=bh.ENV,
                                  timeout=120)
            context = "power cut at change %d" % cut
            assert proc.returncode in (0, -signal.SIGKILL), "%s: status %d" % (context, proc.returncode)
            assert b"resetting the board" not in proc.stdout + proc.stderr, "%s: the watchdog fired" % context
            restart = bh.run_board(args.brasswick, image, ["--port-resets=1"], cwd=tmp)
            assert restart.exit_code == 0, restart.stderr
            try:
                bh.fsck_finds_only_lost_clusters(image)
            except AssertionError as e:
                raise AssertionError("%s: the drive: %s" % (context, e))
            got = inner_file(args, tmp, image, context)
            if proc.returncode == 0:
                assert got == DATA, "no cut: the file holds %d of %d bytes" % (len(got), len(DATA))
                print("%d cuts, then a whole run" % (cut - 1))
                return 0
            assert DATA.startswith(got), "%s: the file holds %r" % (context, got[:40])
    raise AssertionError("every run was cut")


if __name__ == "__main__":
    sys.exit(main())

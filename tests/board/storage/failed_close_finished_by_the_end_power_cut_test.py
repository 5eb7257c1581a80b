#!/usr/bin/env python3
"""The power cut at every flash change of a run that ends holding a record
used without a mount over an image file on the drive (/img.bin), whose
close of a 3000-byte file failed once: the run's clean-up writes that file
through the record before the image file closes.  The record is kept by the
program, dropped, or mounted read-only (that mount writes nothing: the
clean-up writes the file once it has unmounted the volume).  After each cut
and a start of the board (which finishes the drive's journal): fsck.fat -n
finds lost clusters at most on the drive and on the image, and the file
there holds a prefix of its bytes; the run the cut missed leaves it whole.
The run is recorded once and each cut's image made from its log; each
case's cuts are dealt to PARTS rows of CTest in turn.

Usage: failed_close_finished_by_the_end_power_cut_test.py --brasswick EXE --bk-flash EXE --row K/N
"""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import board_harness as bh  # noqa: E402
from device_code_in_the_board_closes_power_cut_test import PARTS, sweep_files  # noqa: E402
from device_code_in_the_board_closes_test import inner_volume_files  # noqa: E402

PROGRAM = """\
import gc, os, storage
from file_block_device import FileBlockDevice
from failing_block_device import Failing, fail_close
device = Failing(FileBlockDevice(open("/img.bin", "r+b"), 128))
vfs = storage.VfsFat(device)
print("close failed", fail_close(vfs, device, "/data.txt", "x" * 3000))
CASE = %r
if CASE == "dropped":
    del vfs
    gc.collect()
if CASE == "mounted read-only":
    os.mkdir("/v")
    storage.mount(vfs, "/v", readonly=True)
"""
CASES = ("kept", "dropped", "mounted read-only")


def failing_device():
    with open(os.path.join(os.path.dirname(HERE), "lib", "failing_block_device.py"), "rb") as f:
        return f.read()


def sweep(args, tmp, case, part):
    inner_image, device = inner_volume_files(tmp)
    files = {"/code.py": (PROGRAM % case).encode(), "/img.bin": inner_image, "/lib/file_block_device.py": device,
             "/lib/failing_block_device.py": failing_device()}
    out = sweep_files(args, tmp, files, "--port-resets=2", "record " + case, (part, PARTS))
    assert b"close failed 5" in out, "record %s: %r" % (case, out[-500:])


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="end-finish-cut-") as tmp:
        for case, part in bh.rows(args, [(case, p) for case in CASES for p in range(PARTS)]):
            sweep(args, tmp, case, part)
    return 0


if __name__ == "__main__":
    sys.exit(main())

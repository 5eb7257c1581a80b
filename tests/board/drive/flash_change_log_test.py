#!/usr/bin/env python3
"""The flash change log (-flash_change_log) a power-cut sweep makes its cuts
from:

- every cut: a program that writes files, resets the board (a new image
  that counts its changes from 1 and logs on in the same file) and writes
  again: a real cut (-flash_power_cut=K) at every change of each image
  leaves the image and the console the log makes for that change, also
  with a stale hand-over from an earlier run in the environment (a fresh
  start ignores it); the sanitizer build cuts at a sample (see every_cut);
- a log the host cannot write (a full disk, /dev/full): one warning, the
  board runs on and writes the same drive as without the log, and the log,
  lacking its closing record, is refused by the harness's reader
  (board_harness.RecordedRun).

Usage: flash_change_log_test.py --brasswick EXE --bk-flash EXE
"""
import itertools
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

PROGRAM = """\
import microcontroller, storage
storage.remount("/", readonly=False)
if microcontroller.cpu.reset_reason == microcontroller.ResetReason.SOFTWARE:
    with open("/after.txt", "w") as f:
        f.write("B" * 700)
    print("after the reset")
else:
    with open("/before.txt", "w") as f:
        f.write("A" * 700)
    print("before the reset")
    microcontroller.reset()
"""


def base_image(args, tmp):
    base = os.path.join(tmp, "base.bin")
    bh.make_image(args.bk_flash, base, {"/code.py": PROGRAM.encode()})
    with open(base, "rb") as f:
        return f.read()


def every_cut(args, tmp):
    # What a reset hands its new image, left over: a fresh start must not
    # take the log for one that failed.
    bh.ENV["BK_FLASH_LOG_CONSOLE_BYTES"] = "failed"
    run = bh.RecordedRun(args.brasswick, base_image(args, tmp), ["--port-resets=4"], tmp)
    assert run.exit_code == 0 and b"after the reset" in run.console, (run.exit_code, run.console[-500:], run.stderr)
    assert len(run.closes) >= 2, "no reset's new image in the log: %s" % run.closes
    cuts = list(itertools.takewhile(lambda k: run.change_cut_by(k) is not None, itertools.count(1)))
    if bh.sanitizer_build():
        # The sanitizer build cuts at a sample that still reaches each
        # image's first and last changes, where a cut meets the hand-over
        # from one image to the next: the first two, every fourth, and each
        # image's last change and the one after it.
        ends = [b - a for a, b in zip([0] + run.closes, run.closes + [len(run.changes)])]
        sample = {1, 2, cuts[-1]} | {k for k in cuts if k % 4 == 0} | {e for e in ends} | {e + 1 for e in ends}
        cuts = [k for k in cuts if k in sample]
    for k in cuts:
        run.check_a_cut(k)
    del bh.ENV["BK_FLASH_LOG_CONSOLE_BYTES"]
    print("%d cuts of %d changes in %d images: the log makes each" % (len(cuts), len(run.changes), len(run.closes)))


def full_disk(args, tmp):
    base = base_image(args, tmp)
    drives = []
    for log in (None, "/dev/full"):
        image = os.path.join(tmp, "flash.bin")
        with open(image, "wb") as f:
            f.write(base)
        extra = ["-flash_change_log=" + log] if log else []
        run = bh.run_board(args.brasswick, image, ["--port-resets=4"] + extra, cwd=tmp)
        assert run.exit_code == 0 and b"after the reset" in run.console, (log, run.console[-500:], run.stderr)
        warnings = [line for line in run.stderr.splitlines() if "flash_change_log" in line]
        assert len(warnings) == (1 if log else 0), run.stderr
        with open(image, "rb") as f:
            drives.append(f.read())
    assert drives[0] == drives[1], "the image differs with a log the host cannot write"
    print("a log on a full disk: one warning, the same image")


def main():
    args = bh.script_args()
    for case in (every_cut, full_disk):
        with tempfile.TemporaryDirectory(prefix="flash-change-log-") as tmp:
            case(args, tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())

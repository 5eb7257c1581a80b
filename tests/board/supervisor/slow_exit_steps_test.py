#!/usr/bin/env python3
"""The end's bound counts each exit step done (writing back the images,
closing the trace, ...) as progress and names the one that did not finish.
With every exit step made slower (the BK_EXIT_STEP_DELAY_MS debugging hook)
by 2 s, the steps together take longer than the bound's 10 s without
progress, and the board still ends cleanly after SIGTERM (143, no power-cut
line, the file it closed whole).  Made slower by 15 s, the first step meets
the bound: the board ends with 143 as at a power cut, and the one line on
standard error names that exit step.

Usage: slow_exit_steps_test.py --brasswick EXE --bk-flash EXE
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

PROGRAM = b"""\
import time
with open("/kept.txt", "w") as f:
    f.write("kept" * 100)
print("READY")
while True:
    time.sleep(0.1)
"""
CUT = "the board ends as at a power cut"
# (delay of each exit step in ms, whether the clean end finishes)
CASES = ((2000, True), (15000, False))


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="slow-exit-") as tmp:
        for delay, clean in CASES:
            name = "exit steps %d ms slower" % delay
            image = os.path.join(tmp, "flash%d.bin" % delay)
            bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
            cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt",
                   "--display_headless"]
            proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    cwd=tmp, env=dict(bh.ENV, BK_EXIT_STEP_DELAY_MS=str(delay)))
            try:
                bh.read_console_until(proc, b"READY", name)
                started = time.monotonic()
                _, err = bh.ends_with(proc, name, 143, signal.SIGTERM, timeout=90)
                took = time.monotonic() - started
            finally:
                bh.kill_board(proc)
            err = err.decode(errors="replace")
            cut = [line for line in err.splitlines() if CUT in line]
            if clean:
                assert not cut, "%s: the clean end met the bound after %.1f s:\n%s" % (name, took, err[-800:])
                assert took > 10, "%s: the steps took only %.1f s, within the bound by themselves" % (name, took)
            else:
                assert len(cut) == 1 and "the exit step" in cut[0], "%s: the line does not name the step:\n%s" % (
                    name, err[-800:])
            assert bh.drive_get(args.bk_flash, image, "/kept.txt") == b"kept" * 100, "%s: /kept.txt lost" % name
            print("%s: %s after %.1f s" % (name, "clean end" if clean else cut[0], took))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A board whose console output (standard output, a pipe) is closed ends
with its clean-up instead of running on unseen: while its program prints,
and while it waits for a key and prints nothing.  It says so on standard
error and exits 1; its trace is complete and its drive is clean.

Usage: closed_output_ends_the_board_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

PRINTER = b"""\
import time
with open("/before.txt", "w") as f:
    f.write("written before\\n")
i = 0
while True:
    print("tick", i)
    i += 1
    time.sleep(0.01)
"""

QUIET = b"""\
with open("/before.txt", "w") as f:
    f.write("written before\\n")
print("done")
"""

# (program, console text after which the test closes the board's output)
CASES = (("printing", PRINTER, b"tick 3\r\n"), ("waiting for a key", QUIET, b"Press any key"))


def run_case(args, tmp, name, program, marker):
    image = os.path.join(tmp, name.replace(" ", "_") + ".bin")
    trace = image + ".trace"
    bh.make_image(args.bk_flash, image, {"/code.py": program})
    proc = bh.start_console_board(args.brasswick, image, tmp, ["--trace-file=" + trace])
    try:
        bh.read_console_until(proc, marker, name)
        proc.stdout.close()
        _, err = bh.ends_with(proc, name, 1)
    finally:
        bh.kill_board(proc)
    err = err.decode()
    assert "brasswick: console output closed" in err, "%s: no notice on standard error:\n%s" % (name, err)
    with open(trace, "rb") as f:
        bh.decode(f.read())  # raises when the trace was cut short
    fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    assert fsck.returncode == 0, "%s: fsck.fat:\n%s" % (name, fsck.stdout + fsck.stderr)
    assert bh.drive_get(args.bk_flash, image, "/before.txt") == b"written before\n", name


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="closed-output-") as tmp:
        for name, program, marker in CASES:
            run_case(args, tmp, name, program, marker)
            print("%s: the board ended with its clean-up" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())

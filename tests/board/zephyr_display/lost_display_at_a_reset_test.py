#!/usr/bin/env python3
"""A lost display ends the board with 129 wherever it lands, under Xvfb:
- the X server ends just as the program resets: whether the board before
  the reset or the one it re-executes finds the display gone, the board
  ends with 129 (the re-executed one does not start headless and run the
  program again), the file the program held open whole on the drive;
- the program is held in a native call that never gives way (the
  BK_HOLD_AFTER_OUTPUT hook) when the X server ends: the end's bound ends
  the board within it, with 129 and one line on standard error, and the
  file closed before the end is whole.

Usage: lost_display_at_a_reset_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import board_harness as bh  # noqa: E402
from x_server import XServer  # noqa: E402

RESETS = b"""\
import microcontroller, sys
f = open("/held.txt", "w")
f.write("x" * 3000)
print("holding")
sys.stdin.read(1)
microcontroller.reset()
"""
HOLDS = b"""\
f = open("/closed.txt", "w")
f.write("c" * 3000)
f.close()
print("HOLD" + "!")
"""
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def mtype(image, path):
    return subprocess.run(["mtype", "-i", image, "::" + path], capture_output=True, env=MTOOLS_ENV).stdout


def start(args, tmp, image, env):
    return subprocess.Popen([os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp, env=env)


def server_ends_at_a_reset(args, tmp, x_first):
    name = "the X server ends %s the reset is asked for" % ("as" if x_first else "just after")
    image = os.path.join(tmp, "reset.bin")
    bh.make_image(args.bk_flash, image, {"/code.py": RESETS})
    with XServer() as x:
        proc = start(args, tmp, image, x.env)
        try:
            bh.read_console_until(proc, b"holding", name)
            if x_first:
                x.stop(hold=True)
            try:
                proc.stdin.write(b"r")
                proc.stdin.flush()
            except BrokenPipeError:
                pass  # the board already ended on the lost display
            x.stop(hold=True)
            _, err = bh.ends_with(proc, name, 129)
        finally:
            bh.kill_board(proc)
    err = err.decode(errors="replace")
    assert "headless" not in err, "%s: the board ran on headless: %s" % (name, err)
    held = mtype(image, "/held.txt")
    assert held == b"x" * 3000, "%s: /held.txt holds %d bytes" % (name, len(held))
    print("%s: the board ended with 129 and the open file whole" % name)


def held_when_the_server_ends(args, tmp):
    name = "a native call that never gives way when the X server ends"
    image = os.path.join(tmp, "held.bin")
    bh.make_image(args.bk_flash, image, {"/code.py": HOLDS})
    with XServer() as x:
        proc = start(args, tmp, image, dict(x.env, BK_HOLD_AFTER_OUTPUT="HOLD!"))
        try:
            bh.read_console_until(proc, b"HOLD!", name)
            started = time.monotonic()
            x.stop(hold=True)
            _, err = bh.ends_with(proc, name, 129)
            took = time.monotonic() - started
        finally:
            bh.kill_board(proc)
    err = err.decode(errors="replace")
    lines = [line for line in err.splitlines() if "as at a power cut" in line]
    assert len(lines) == 1, "%s: no line of the bound's end:\n%s" % (name, err)
    bh.fsck_finds_only_lost_clusters(image)
    closed = mtype(image, "/closed.txt")
    assert closed == b"c" * 3000, "%s: /closed.txt holds %d bytes" % (name, len(closed))
    print("%s: ended with 129 after %.1f s, the closed file whole" % (name, took))


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="lost-display-reset-") as tmp:
        # The race goes either way: a few tries each.
        for x_first in (True, False, False, False):
            server_ends_at_a_reset(args, tmp, x_first)
        held_when_the_server_ends(args, tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())

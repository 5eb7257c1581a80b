#!/usr/bin/env python3
"""The board's end stops the code a sound's read runs on the output's
thread as it stops the program, whatever that code does when the end comes
(prints without end, spins, sleeps, raises as it ends, sorts long lists):
the end is raised in it at its next check, inside a native call too, and no
read code runs after it, though it runs inside a call of a Python block
device, which the end otherwise waits for.  The stop time (simulated, so
each run is the same) ends the board: status 0, no line of the read code or
the program later than the stop time, and the console ends on a whole line.

Usage: the_end_stops_source_read_code_test.py --brasswick EXE --bk-flash EXE
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

LIB = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lib")
STOP_MS = 6000
# The read code's checks each let 0.1 ms pass, so it meets the end within a
# few of them; an end that waited for its device call would take the call's
# whole second of grace.
LATE_MS = 50

# The read code re-arms the hook first, so a read after the end would show
# a second "in read".  The program prints the time beside it: an end that
# waited for the read code would let the program run on too.
PROGRAM = """\
import board, time
from time import monotonic_ns
from audio_read_hook import mount_sound, ms, sleep, spin
device, sound = mount_sound()
i2s = board.I2SOUT()
i2s.play(sound(), loop=True)
time.sleep(0.1)
def hook():
    device.hook = hook
HOOK
device.hook = hook
while True:
    print("program", ms())
    time.sleep(0.01)
"""

# (name, the read code's body)
CASES = (
    ("prints", "    n = 0\n    while True:\n        n += 1\n        print('read', n, ms())\n"),
    ("spins", "    spin()\n"),
    ("sleeps", "    sleep()\n"),
    ("raises as it ends", "    try:\n        spin()\n    except BaseException:\n"
     "        raise ValueError('the read code raised')\n"),
    ("sorts long lists", "    big = list(range(4000))\n    while True:\n        sorted(big)\n"
     "        print('sorted at', monotonic_ns() // 1000000)\n"),
)


def run_case(args, tmp, name, body):
    image = os.path.join(tmp, name.replace(" ", "_") + ".bin")
    files = {"/code.py": PROGRAM.replace("HOOK\n", body).encode()}
    for lib in ("ram_block_device.py", "audio_read_hook.py"):
        with open(os.path.join(LIB, lib), "rb") as f:
            files["/lib/" + lib] = f.read()
    bh.make_image(args.bk_flash, image, files)
    run = bh.run_board(args.brasswick, image, args=["-stop_at=%g" % (STOP_MS / 1000)])
    console = run.transcript().decode("utf-8", "replace")
    assert run.exit_code == 0, "%s: status %d:\n%s" % (name, run.exit_code, run.stderr[-1000:])
    assert console.count("in read\r\n") == 1, "%s: read code ran again:\n%s" % (name, console[-2000:])
    times = [int(t) for t in re.findall(r"^(?:program|read \d+|sorted at) (\d+)\r$", console, re.M)]
    assert times and max(times) <= STOP_MS + LATE_MS, "%s: code ran on to %d ms after the end at %d ms:\n%s" % (
        name, max(times), STOP_MS, console[-1000:])
    assert "Stopped at %.3fs" % (STOP_MS / 1000) in run.stderr, "%s: %s" % (name, run.stderr[-1000:])
    tail = console[console.rindex("in read\r\n"):]
    assert tail.endswith("\r\n"), "%s: the console ends in the middle of a line:\n%r" % (name, tail[-500:])
    return tail


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="end-read-code-") as tmp:
        for name, body in CASES:
            tail = run_case(args, tmp, name, body)
            print("%s: ended with the board; the transcript ends %r" % (name, tail[-120:]))
    return 0


if __name__ == "__main__":
    sys.exit(main())

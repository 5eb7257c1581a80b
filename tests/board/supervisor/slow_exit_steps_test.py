#!/usr/bin/env python3
"""The end's bound counts each exit step done (writing back the images,
closing the trace, ...) as progress and names the one that did not finish,
whichever end the board takes.  With every exit step made slower (the
BK_EXIT_STEP_DELAY_MS debugging hook) by 2 s, the steps together take
longer than the bound's 10 s without progress, and the board still ends
cleanly (the end's status, no power-cut line, the file it closed whole).
Made slower by 15 s, the first step meets the bound: the board ends with the
end's status as at a power cut, and the one line on standard error names
that exit step.  The ends: each ending signal, a closed console, the stop
time and the port-resets limit; and a SIGTERM whose end is stopped longer
than the bound, which still ends cleanly once continued.

Usage: slow_exit_steps_test.py --brasswick EXE --bk-flash EXE [--row K/N]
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
while LOOPS:
    print("waiting")
    time.sleep(1)
"""
CUT = "the board ends as at a power cut"


class Console:
    """Reads the board's standard output on a thread of its own, so that
    only the exit steps hold the end, until `close`, which then closes it
    as a reader going away does."""

    def __init__(self, proc):
        self.proc = proc
        self.reader = bh.StreamReader(proc.stdout.fileno())

    def ready(self):
        return b"READY" in self.reader.data

    def close(self):
        self.reader.stop()
        self.proc.stdout.close()


def by_signal(signo):
    return (lambda console: console.proc.send_signal(signo)), 128 + signo, [], True


def stopped_in_the_end(console):
    """SIGTERM, then the board stopped (Ctrl-Z, SIGSTOP) longer than the
    bound in its end: time stopped is no stall, and `fg` lets the end go on."""
    # Stopped once the board has taken the signal: its end is under way.
    bh.send_until_taken(console.proc, signal.SIGTERM, "stopped in the end")
    console.proc.send_signal(signal.SIGSTOP)
    time.sleep(12)
    console.proc.send_signal(signal.SIGCONT)


# The end's name: (how the test ends the board, status, more options, whether
# the program runs on until the end)
ENDS = {
    "SIGTERM": by_signal(signal.SIGTERM),
    "SIGINT": by_signal(signal.SIGINT),
    "SIGHUP": by_signal(signal.SIGHUP),
    "closed console": (lambda console: console.close(), 1, [], True),
    "stop time": (lambda console: None, 0, ["-stop_at=30"], True),
    "port-resets limit": (lambda console: None, 0, ["--port-resets=2"], False),
    "SIGTERM, stopped 12 s in the end": (stopped_in_the_end, 128 + signal.SIGTERM, [], True),
}
# (delay of each exit step in ms, whether the clean end finishes)
DELAYS = ((2000, True), (15000, False))
# A 15 s step's sleep runs on while the board is stopped: no stall to see.
CASES = [(end, delay, clean) for end in ENDS for delay, clean in DELAYS if "stopped" not in end or clean]


def run_case(args, tmp, end_name, delay, clean):
    end, status, extra, loops = ENDS[end_name]
    name = "%s, exit steps %d ms slower" % (end_name, delay)
    image = os.path.join(tmp, "flash.bin")
    bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM.replace(b"LOOPS", b"True" if loops else b"False")})
    cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--display_headless",
           *extra]
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp,
                            env=dict(bh.ENV, BK_EXIT_STEP_DELAY_MS=str(delay)))
    try:
        console = Console(proc)
        bh.wait_for(proc, console.ready, name, "READY", shown=lambda: repr(console.reader.data[-300:]),
                    settle=console.reader.settle)
        started = time.monotonic()
        end(console)
        err = bh.read_console_until(proc, None, name + ": standard error", fd=proc.stderr.fileno())
        bh.wait_for(proc, lambda: proc.poll() is not None, name, "the board's end")
        took = time.monotonic() - started
    finally:
        bh.kill_board(proc)
    err = err.decode(errors="replace")
    assert proc.returncode == status, "%s: status %d, expected %d:\n%s" % (name, proc.returncode, status,
                                                                          err[-800:])
    cut = [line for line in err.splitlines() if CUT in line]
    if clean:
        assert not cut, "%s: the clean end met the bound after %.1f s:\n%s" % (name, took, err[-800:])
        assert took > 10, "%s: the steps took only %.1f s, within the bound by themselves" % (name, took)
    else:
        assert len(cut) == 1 and "the exit step" in cut[0], "%s: the line does not name the step:\n%s" % (
            name, err[-800:])
    assert bh.drive_get(args.bk_flash, image, "/kept.txt") == b"kept" * 100, "%s: /kept.txt lost" % name
    print("%s: %s after %.1f s" % (name, "clean end" if clean else cut[0], took))


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="slow-exit-") as tmp:
        for case in bh.rows(args, CASES):
            run_case(args, tmp, *case)
    return 0


if __name__ == "__main__":
    sys.exit(main())

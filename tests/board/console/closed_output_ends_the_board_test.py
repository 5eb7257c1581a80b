#!/usr/bin/env python3
"""A board whose console is closed ends with its clean-up instead of running
on unseen, wherever it is: printing, waiting for a key after code.py, at
the REPL's prompt, in time.sleep() and in input(), and resetting in a loop
(the close lands before, in or after a reset).  The console is standard
output on a pipe whose reader goes away, or standard input and output on a
pseudo-terminal whose terminal closes: one the board does not have as its
controlling terminal (an IDE's, a test runner's), which sends no hang-up
signal, or its controlling terminal, whose hang-up signal comes with the
close, also where it is standard input only and the output a pipe that
is still read.  Each ends alike: it says so on standard error and exits 1,
the file the program holds open is whole, its trace complete and its drive
clean.  A console closed during an end a signal began (the hang-up then no
second signal that ends the board at once) lets that end go on to its
status, its files as whole.

Usage: closed_output_ends_the_board_test.py --brasswick EXE --bk-flash EXE [--row K/N]
"""
import fcntl
import os
import re
import signal
import subprocess
import sys
import termios
import tty

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

HELD = b"h" * 3000
OPEN_HELD = b"""\
import time
f = open("/held.txt", "w")
f.write("h" * 3000)
"""

# (place, the program, console text after which the test closes the
# console, a key sent at the first text to get there, or None, and an end
# signal sent first, or None: the console then closes during that end, which
# goes on to its status, not cut short as a second signal cuts it)
PLACES = (
    ("printing", OPEN_HELD + b"i = 0\nwhile True:\n    print('tick', i)\n    i += 1\n    time.sleep(0.01)\n",
     b"tick 3\r", None),
    ("waiting for a key", OPEN_HELD + b"f.close()\nprint('done')\n", b"Press any key", None),
    ("at the prompt", OPEN_HELD + b"f.close()\nprint('done')\n", b">>> ", (b"Press any key", b"\r")),
    ("in time.sleep", OPEN_HELD + b"print('asleep')\ntime.sleep(3600)\n", b"asleep", None),
    ("in input()", OPEN_HELD + b"input('name? ')\n", b"name? ", None),
    ("resetting in a loop", OPEN_HELD + b"print('resetting')\nimport microcontroller\nmicrocontroller.reset()\n",
     b"resetting", None),
    ("ending on SIGTERM", OPEN_HELD + b"print('asleep')\nwhile True:\n    print('x' * 20000)\n", b"asleep", None,
     signal.SIGTERM),
)


class PipeConsole:
    """Standard input and output on pipes; closed as a reader that goes away."""

    def __init__(self, args, tmp, image, extra):
        self.proc = subprocess.Popen([os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", *extra],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     cwd=tmp, env=bh.ENV)
        self.out = self.proc.stdout.fileno()

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def close(self):
        self.proc.stdout.close()


class TerminalConsole:
    """Standard input and output on a pseudo-terminal's terminal side, the
    board's controlling terminal or not; closed as a terminal program that
    quits."""

    def __init__(self, args, tmp, image, extra, controlling):
        self.master, slave = os.openpty()
        tty.setraw(slave)

        def take_terminal():
            if controlling:
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        self.proc = subprocess.Popen([os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", *extra],
                                     stdin=slave, stdout=slave, stderr=subprocess.PIPE, cwd=tmp, env=bh.ENV,
                                     start_new_session=True, preexec_fn=take_terminal)
        os.close(slave)
        self.out = self.master

    def send(self, data):
        os.write(self.master, data)

    def close(self):
        os.close(self.master)


class TerminalInPipeOut(TerminalConsole):
    """Standard input on the controlling terminal, output on a pipe whose
    reader outlives the terminal (`brasswick | tee log`): the terminal's
    hang-up alone closes the console."""

    def __init__(self, args, tmp, image, extra):
        self.master, slave = os.openpty()
        tty.setraw(slave)
        self.proc = subprocess.Popen([os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", *extra],
                                     stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp, env=bh.ENV,
                                     start_new_session=True,
                                     preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.out = self.proc.stdout.fileno()


# (console, how it is made)
CONSOLES = (
    ("a pipe", PipeConsole),
    ("a terminal, not the controlling one", lambda *a: TerminalConsole(*a, controlling=False)),
    ("the controlling terminal", lambda *a: TerminalConsole(*a, controlling=True)),
    ("the controlling terminal as input, a pipe as output", TerminalInPipeOut),
)
CASES = [(console, place) for console in CONSOLES for place in PLACES]


def read_until(console, marker, name):
    # Only the last bytes are kept: a program may print megabytes first.
    text = b""
    while marker not in text:
        try:
            chunk = os.read(console.out, 65536)
        except OSError:
            chunk = b""
        assert chunk, "%s: the console ended before %r:\n%r" % (name, marker, text[-500:])
        text = text[-len(marker):] + chunk


def run_case(args, tmp, number, case):
    (kind, make), (place, program, marker, key, *first_end) = case
    first_end = first_end[0] if first_end else None
    name = "%s, %s" % (kind, place)
    image = os.path.join(tmp, "case%d.bin" % number)
    trace = image + ".trace"
    bh.make_image(args.bk_flash, image, {"/code.py": program})
    # Paced as run.sh paces it: a sleep lasts.
    # A slow end, for the close to land in it.
    env = dict(bh.ENV)
    if first_end is not None:
        bh.ENV["BK_EXIT_STEP_DELAY_MS"] = "200"
    try:
        console = make(args, tmp, image, ["--display_headless", "--trace-file=" + trace])
    finally:
        bh.ENV.clear()
        bh.ENV.update(env)
    try:
        if key is not None:
            read_until(console, key[0], name)
            console.send(key[1])
        read_until(console, marker, name)
        if first_end is not None:
            # The status bar's "Done" says the program has stopped for the
            # end, whose steps then take their time: the close lands in them
            # however long the board took to heed the signal.
            console.proc.send_signal(first_end)
            read_until(console, b" Done ", name)
        console.close()
        _, err = bh.ends_with(console.proc, name, 1 if first_end is None else 128 + first_end)
    except AssertionError as e:
        return str(e)
    finally:
        bh.kill_board(console.proc)
    err = err.decode(errors="replace")
    if first_end is None and not re.search(r"brasswick: console (output|terminal) closed", err):
        return "%s: no notice on standard error:\n%s" % (name, err)
    with open(trace, "rb") as f:
        try:
            bh.decode(f.read())
        except Exception as e:  # a trace cut short
            return "%s: the trace: %s" % (name, e)
    fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    if fsck.returncode != 0:
        return "%s: fsck.fat:\n%s" % (name, fsck.stdout + fsck.stderr)
    held = bh.drive_get(args.bk_flash, image, "/held.txt")
    if held != HELD:
        return "%s: the held file holds %s" % (name, "nothing" if held is None else "%d bytes" % len(held))
    return None


def main():
    args = bh.script_args()
    return bh.run_table(args, CASES, lambda tmp, number, case: run_case(args, tmp, number, case),
                        lambda case: "%s, %s:" % (case[0][0], case[1][0]))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""With -wait_uart, console output waits for a terminal on the console's
pseudo-terminal, but the board's end does not: SIGTERM, SIGINT and SIGHUP
end the board with its clean-up and status 128 + the signal's number, both
when no terminal was ever attached (the board waits at its first output)
and when the terminal quit while the program held a file open for writing
on the drive (the file is whole on the image, as mtools reads it).

Usage: wait_uart_gives_way_to_the_end_test.py --brasswick EXE --bk-flash EXE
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
f = open("/held.txt", "w")
f.write("x" * 3000)
f.flush()
f.write("end")
print("holding")
while True:
    print("tick")
    time.sleep(0.01)
"""
SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def start(args, image, tmp):
    return bh.start_pty_board(args.brasswick, image, tmp, ["-wait_uart", "--display_headless"])


def end_with(proc, signo, name):
    bh.ends_with(proc, "%s, %s" % (name, signo.name), 128 + signo, signo)


def never_attached(args, tmp, signo):
    image = os.path.join(tmp, "never.bin")
    bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
    proc, _ = start(args, image, tmp)
    try:
        time.sleep(0.5)  # the board reaches its first output and waits there
        end_with(proc, signo, "never attached")
    finally:
        bh.kill_board(proc)
    listing = subprocess.run(["mdir", "-b", "-i", image, "::/"], capture_output=True, text=True, env=MTOOLS_ENV)
    assert listing.returncode == 0 and "::/code.py" in listing.stdout, listing.stdout + listing.stderr


def terminal_quit(args, tmp, signo):
    image = os.path.join(tmp, "quit.bin")
    bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
    proc, path = start(args, image, tmp)
    try:
        terminal = os.open(path, os.O_RDWR | os.O_NOCTTY)
        try:
            bh.read_console_until(proc, b"holding", "the terminal", fd=terminal)
        finally:
            os.close(terminal)
        time.sleep(0.5)  # the board's output now waits for a terminal
        end_with(proc, signo, "terminal quit")
    finally:
        bh.kill_board(proc)
    held = subprocess.run(["mtype", "-i", image, "::/held.txt"], capture_output=True, env=MTOOLS_ENV)
    assert held.stdout == b"x" * 3000 + b"end", "terminal quit, %s: /held.txt holds %d bytes: %r" % (
        signo.name, len(held.stdout), held.stdout[-40:] + held.stderr)


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="wait-uart-") as tmp:
        for signo in SIGNALS:
            never_attached(args, tmp, signo)
            terminal_quit(args, tmp, signo)
            print("%s ends a board waiting for a terminal: status %d, the open file whole" % (signo.name,
                                                                                              128 + signo))
    return 0


if __name__ == "__main__":
    sys.exit(main())

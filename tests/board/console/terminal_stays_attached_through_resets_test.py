#!/usr/bin/env python3
"""A terminal attached once to the console's pseudo-terminal stays attached
while the board resets ten times: every start names the same paths, the
terminal is never hung up, and it reads every byte of every run in order.
With -wait_uart the first start waits for it and no later one does; the
command of -attach_uart runs once.  What the terminal types while the board
restarts (its exit steps slowed, BK_EXIT_STEP_DELAY_MS) reaches the next
start whole, as does what is typed on standard input with -uart_stdinout.
A pseudo-terminal handed in blocking mode is written as the board's own.

Usage: terminal_stays_attached_through_resets_test.py --brasswick EXE --bk-flash EXE
"""
import os
import re
import select
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

RESETS = 10
PROGRAM = b"""\
import microcontroller
try:
    with open("/count.txt") as f:
        n = int(f.read())
except OSError:
    n = 0
print("run %d of %d" % (n, RESETS))
if n < RESETS:
    with open("/count.txt", "w") as f:
        f.write(str(n + 1))
    microcontroller.reset()
print("done")
""".replace(b"RESETS", str(RESETS).encode())


# The first start resets at a line typed; the next one echoes every line until END.
ECHOES = b"""\
import microcontroller, os
try:
    os.stat("/again")
except OSError:
    with open("/again", "w") as f:
        pass
    print("ready")
    input()
    microcontroller.reset()
print("echoing")
while True:
    line = input()
    if line == "END":
        break
    print("got", line)
print("echoed")
"""
TYPED = [b"line %d" % i for i in range(20)]


def image_numbers(pid, image):
    """The process's descriptor numbers on the flash image."""
    numbers = set()
    for name in os.listdir("/proc/%d/fd" % pid):
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, name)) == image:
                numbers.add(name)
        except OSError:
            pass
    return numbers


class Stdin:
    """The console on the board's standard input and output."""

    def __init__(self, board):
        self.board = board

    def write(self, data):
        os.write(self.board.stdin.fileno(), data)

    def read_until(self, marker):
        return bh.read_console_until(self.board, marker, "standard input")

    def close(self):
        pass


class Terminal:
    """A terminal on the console's pseudo-terminal."""

    def __init__(self, board, path):
        self.board = board
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)

    def write(self, data):
        os.write(self.fd, data)

    def read_until(self, marker):
        return bh.read_console_until(self.board, marker, "the terminal", fd=self.fd)

    def close(self):
        os.close(self.fd)


def typed_during_the_restart(args, tmp):
    """For the console on its pseudo-terminal and on standard input."""
    image = os.path.join(tmp, "echo.bin")
    slow = dict(bh.ENV, BK_EXIT_STEP_DELAY_MS="300")
    for on_stdin in (False, True):
        bh.make_image(args.bk_flash, image, {"/code.py": ECHOES})
        cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-no-rt", "--display_headless"]
        board = subprocess.Popen(cmd + (["-uart_stdinout"] if on_stdin else []), stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp, env=slow, bufsize=0)
        console = None
        try:
            if on_stdin:
                console = Stdin(board)
            else:
                console = Terminal(board, re.match(rb"console on (\S+)", board.stdout.readline()).group(1))
            console.read_until(b"ready\r\n")
            first = image_numbers(board.pid, image)
            console.write(b"\r")
            # The restart has begun once the board holds its image under a new
            # number: the slowed exit steps take seconds more.
            bh.wait_for(board, lambda: image_numbers(board.pid, image) > first, "the restart", "the reset", every=0.005)
            for line in TYPED:
                console.write(line + b"\r")
            seen = console.read_until(b"echoing\r\n")
            console.write(b"END\r")
            seen += console.read_until(b"echoed\r\n")
            got = re.findall(rb"got (line \d+)\r\n", seen)
            assert got == TYPED, "typed during the restart (standard input: %s), the next start read %r" % (
                on_stdin, got)
            bh.ends_with(board, "the echoing board", 128 + signal.SIGTERM, signal.SIGTERM)
        finally:
            bh.kill_board(board)
            if console is not None:
                console.close()


# Writes more than a pseudo-terminal holds.
FLOODS = b'for i in range(5000):\n    print("x" * 60, i)\n'


def handed_blocking_terminal(args, tmp):
    """A pseudo-terminal handed in blocking mode, whose terminal reads
    nothing, holds the board's end no more than one of its own would."""
    image = os.path.join(tmp, "flood.bin")
    bh.make_image(args.bk_flash, image, {"/code.py": FLOODS})
    master, terminal = os.openpty()
    st = os.fstat(terminal)
    env = dict(bh.ENV, NATIVE_SIM_KEPT_FDS="uart=%d:%d:%d" % (master, st.st_dev, st.st_ino),
               NATIVE_SIM_RESET_CAUSE="SOFTWARE")
    board = subprocess.Popen([os.path.abspath(args.brasswick), "-flash=" + image, "-no-rt", "--display_headless"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp,
                             env=env, pass_fds=(master,), bufsize=0)
    try:
        assert board.stdout.readline() == b"console on %s\n" % os.ttyname(terminal).encode()
        # Full: the board's next write finds no room.
        bh.wait_for(board, lambda: not select.select([], [master], [], 0)[1], "the flooding board",
                    "a full pseudo-terminal", every=0.01)
        _, err = bh.ends_with(board, "the flooding board", 128 + signal.SIGTERM, signal.SIGTERM)
        assert b"made no progress" not in err, err.decode(errors="replace")
    finally:
        bh.kill_board(board)
        os.close(master)
        os.close(terminal)


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="terminal-through-resets-") as tmp:
        typed_during_the_restart(args, tmp)
        handed_blocking_terminal(args, tmp)
        image = os.path.join(tmp, "flash.bin")
        marks = os.path.join(tmp, "attached.txt")
        bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
        board, path = bh.start_pty_board(args.brasswick, image, tmp, [
            "-wait_uart", "--display_headless", "-attach_uart", "-attach_uart_cmd=echo %s >> " + marks])
        terminal = -1
        try:
            terminal = os.open(path, os.O_RDWR | os.O_NOCTTY)
            seen = bh.read_console_until(board, b"done\r\n", "the attached terminal", fd=terminal)
            runs = re.findall(rb"run (\d+) of %d\r\n" % RESETS, seen)
            assert runs == [str(n).encode() for n in range(RESETS + 1)], runs
            assert seen.count(b"code.py output:\r\n") == RESETS + 1, seen
            out, _ = bh.ends_with(board, "the board", 128 + signal.SIGTERM, signal.SIGTERM)
        finally:
            bh.kill_board(board)
            if terminal >= 0:
                os.close(terminal)
        lines = out.decode().splitlines()
        consoles = [line for line in lines if line.startswith("console on ")]
        uart_1 = [line for line in lines if line.startswith("uart_1 on ")]
        # The first start's line was read by start_pty_board.
        assert consoles == ["console on " + path] * RESETS, consoles
        assert len(uart_1) == RESETS + 1 and len(set(uart_1)) == 1, uart_1
        with open(marks) as f:
            assert f.read() == path + "\n", "-attach_uart's command ran again after a reset"
    print("one terminal read all %d runs on %s" % (RESETS + 1, path))
    return 0


if __name__ == "__main__":
    sys.exit(main())

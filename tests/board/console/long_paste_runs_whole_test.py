#!/usr/bin/env python3
"""What is pasted into the console is never dropped: 64 KiB sent at once,
far more than the console's 1024-byte receive queue, waits on the host side
until the board reads it.  Paste mode (Ctrl-E ... Ctrl-D), the raw REPL
(Ctrl-A, the program, Ctrl-D), raw paste and 2000 lines typed into the REPL
each run whole, with the exact console output, and so do lines typed past the
1 MiB the board reads ahead of its queue; paste mode and the typed lines
also on the console's pseudo-terminal, written there by a terminal at once.
A Ctrl-C typed after a long paste that the running program does not read
still interrupts it, and discards the paste waiting before it; so does one
sent at once with the loop it stops, whether the board reads it ahead before
the loop starts or holds it in the console's queue, and one sent at once
with the Ctrl-D whose reload starts the loop.

Usage: long_paste_runs_whole_test.py --brasswick EXE --bk-flash EXE
"""
import os
import select
import sys
import tempfile
import threading
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "repl"))
import board_harness as bh  # noqa: E402
from raw_paste_test import Console, raw_paste  # noqa: E402

SIZE = 64 * 1024
# More than the board reads ahead of the console's queue (1 MiB): the rest
# waits in the pipe, the writer held until the board has room.
PAST_READ_AHEAD = (1 << 20) + 128 * 1024


# The drive's program: a loop when Ctrl-D at the prompt started it, else
# nothing.
LOOP_ON_RELOAD = (b"import supervisor\n"
                  b"if supervisor.runtime.run_reason == supervisor.RunReason.REPL_RELOAD:\n"
                  b"    while True: pass\n")


def statements(prefix, size=SIZE):
    """Lines adding 0..n-1 to `t`, padded, of `size` bytes in all (with CR)."""
    lines, total, i = [], 0, 0
    while total < size:
        line = b"t += %d  # %s %06d" % (i, prefix, i) + b"-" * 10
        lines.append(line)
        total += len(line) + 1
        i += 1
    return lines, sum(range(i))


class Board(Console):
    """The console on pipes; what is sent goes in from a thread, as the pipe
    takes it only as fast as the board reads."""

    device = "console"

    def send_all(self, data):
        writer = threading.Thread(target=self.send, args=(data,), daemon=True)
        writer.start()
        return writer

    def output(self):
        return self.proc.stdout.fileno()

    def read_until(self, text):
        # The board echoes a long paste in many small reads: the text is
        # looked for only where the last read could have completed it, and
        # the bytes gather in place, so a megabyte's echo costs no more than
        # its reads.  Waited for while the board computes or writes.
        bound = bh.run_bound.Bound(self.proc.pid, "the board", bh.CPU_SECONDS)
        pending = bytearray(self.pending)
        at = pending.find(text)
        while at < 0:
            try:
                if self.proc.poll() is not None and not select.select([self.output()], [], [], 0)[0]:
                    raise bh.run_bound.Exceeded("the board ended (%d)" % self.proc.returncode)
                bound.check()
            except bh.run_bound.Exceeded as e:
                raise bh.HarnessError("never saw %r: %s; the %s's last bytes: %r" %
                                      (text, e, self.device, bytes(pending[-400:])))
            if select.select([self.output()], [], [], 0.5)[0]:
                start = max(0, len(pending) - len(text) + 1)
                try:
                    chunk = os.read(self.output(), 1 << 20)
                except OSError:  # a terminal whose board has ended
                    chunk = b""
                if not chunk:
                    raise bh.HarnessError("never saw %r: the %s ended; its last bytes: %r" %
                                          (text, self.device, bytes(pending[-400:])))
                pending += chunk
                bound.check(len(chunk))
                at = pending.find(text, start)
        at += len(text)
        got, self.pending = bytes(pending[:at]), bytes(pending[at:])
        return got


class PtyBoard(Board):
    """The console on the board's pseudo-terminal, in raw mode: a write
    blocks while the terminal's buffer is full, as a terminal program's does."""

    device = "terminal"

    def __init__(self, proc, path):
        super().__init__(proc)
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)

    def send(self, data):
        view = memoryview(data)
        while view:
            view = view[os.write(self.fd, view):]

    def output(self):
        return self.fd


def expect_exactly(name, got, expected):
    if got != expected:
        at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
        raise bh.HarnessError("%s: the console differs at byte %d of %d: got %r, expected %r" %
                              (name, at, len(expected), got[at - 60:at + 60], expected[at - 60:at + 60]))
    print("%s: ran whole" % name)


def paste_mode(board):
    lines, total = statements(b"paste")
    lines = [b"t = 0"] + lines + [b"print('paste mode', t)"]
    board.send(b"\x05")
    board.read_until(b"=== ")
    board.send_all(b"".join(line + b"\r" for line in lines) + b"\x04")
    expected = b"".join(line + b"\r\n=== " for line in lines) + b"\r\npaste mode %d\r\n>>> " % total
    expect_exactly("paste mode" + board.where, board.read_until(b"paste mode %d\r\n>>> " % total), expected)


def repl_lines(board, size=SIZE, name="REPL lines"):
    lines, total = statements(b"repl", size)
    lines = [b"t = 0"] + lines + [b"print('repl lines', t)"]
    board.send_all(b"".join(line + b"\r" for line in lines))
    expected = b"".join(line + b"\r\n>>> " for line in lines[:-1]) + lines[-1] + b"\r\nrepl lines %d\r\n>>> " % total
    expect_exactly(name + board.where, board.read_until(b"repl lines %d\r\n>>> " % total), expected)


def lines_past_the_read_ahead(board):
    repl_lines(board, PAST_READ_AHEAD, "REPL lines past the 1 MiB read ahead")


def raw_repl(board):
    lines, total = statements(b"raw")
    program = b"t = 0\n" + b"".join(line + b"\n" for line in lines) + b"print('raw REPL', t)\n"
    board.send(b"\x01")
    board.read_until(b"\r\n>")
    board.send_all(program + b"\x04")
    expect_exactly("raw REPL", board.read_until(b"\x04>"), b"OKraw REPL %d\r\n\x04\x04>" % total)
    raw_paste(board, program.replace(b"raw REPL", b"raw paste"))
    expect_exactly("raw paste", board.read_until(b"\x04>"), b"raw paste %d\r\n\x04\x04>" % total)


def ctrl_c_after_paste(board):
    board.send(b"while True: pass\r\r")
    expect_exactly("a loop that reads nothing", board.read_until(b"... \r\n"),
                   b"while True: pass\r\n... \r\n")
    lines, _ = statements(b"never")
    board.send_all(b"".join(line + b"\r" for line in lines) + b"print('never')\r\x03")
    expected = (b"Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n"
                b"KeyboardInterrupt: \r\n>>> ")
    expect_exactly("Ctrl-C after a 64 KiB paste", board.read_until(b"KeyboardInterrupt: \r\n>>> "), expected)
    board.send(b"print('after')\r")
    expect_exactly("the paste before Ctrl-C", board.read_until(b"after\r\n>>> "),
                   b"print('after')\r\nafter\r\n>>> ")


def ctrl_c_sent_with_the_loop(board):
    """The loop, a paste behind it and Ctrl-C sent at once: the board reads
    them all ahead before the loop starts, and the Ctrl-C still stops it;
    so does one right behind the loop, waiting in the console's queue."""
    for size in (32 * 1024, 0):
        lines, _ = statements(b"early", size)
        board.send_all(b"while True: pass\r\r" + b"".join(line + b"\r" for line in lines) + b"\x03")
        expected = (b"while True: pass\r\n... \r\nTraceback (most recent call last):\r\n"
                    b"  File \"<stdin>\", line 1, in <module>\r\nKeyboardInterrupt: \r\n>>> ")
        name = "Ctrl-C sent with the loop behind %d bytes" % size
        expect_exactly(name, board.read_until(b"KeyboardInterrupt: \r\n>>> "), expected)
        board.send(b"print('after')\r")
        expect_exactly(name + ", then a line", board.read_until(b"after\r\n>>> "), b"print('after')\r\nafter\r\n>>> ")


def ctrl_c_sent_with_a_reload(board):
    """Ctrl-D at the prompt, a paste and Ctrl-C sent at once: the clean-up
    before the reload leaves the Ctrl-C to the program the reload starts
    (the drive's code.py loops when Ctrl-D started it), which it stops."""
    for size in (32 * 1024, 0):
        lines, _ = statements(b"reload", size)
        board.send_all(b"\x04" + b"".join(line + b"\r" for line in lines) + b"\x03")
        got = board.read_until(b"Use CTRL-D to reload.\r\n")
        if b'  File "code.py", line ' not in got or b"\r\nKeyboardInterrupt: \r\n" not in got:
            raise bh.HarnessError("Ctrl-C sent with a reload behind %d bytes: the console got %r" % (size, got[-300:]))
        board.send(b"\r")
        board.read_until(b">>> ")
        board.send(b"print('after')\r")
        expect_exactly("Ctrl-C sent with a reload behind %d bytes" % size, board.read_until(b"after\r\n>>> "),
                       b"print('after')\r\nafter\r\n>>> ")


def at_the_prompt(steps, pty_steps=(), resets=4):
    """Starts the board on its console pipes, enters the REPL and runs each
    of `steps` with the board, then the same with the console on its
    pseudo-terminal for `pty_steps` (if any); exits 1 when a step fails.  The
    board ends at its `resets`-th interpreter clean-up (a change of REPL is
    one)."""
    args = bh.script_args()
    for console, run in (("pipes", steps), ("pty", pty_steps)):
        if run:
            on_a_console(args, console, run, resets)


def on_a_console(args, console, steps, resets):
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {"/code.py": LOOP_ON_RELOAD})
        extra = ["--display_headless", "--port-resets=%d" % resets]
        if console == "pipes":
            proc = bh.start_console_board(args.brasswick, image, tmp, extra)
            board = Board(proc)
            board.where = ""
        else:
            proc, path = bh.start_pty_board(args.brasswick, image, tmp, extra)
            board = PtyBoard(proc, path)
            board.where = " (pseudo-terminal)"
        try:
            board.read_until(b"Use CTRL-D to reload.\r\n")
            board.send(b"\r")
            board.read_until(b">>> ")
            for step in steps:
                step(board)
        except (bh.HarnessError, RuntimeError) as e:
            print("FAIL:", e)
            sys.exit(1)
        finally:
            bh.kill_board(proc)


if __name__ == "__main__":
    at_the_prompt((paste_mode, repl_lines, lines_past_the_read_ahead, ctrl_c_after_paste, ctrl_c_sent_with_the_loop,
                   ctrl_c_sent_with_a_reload, raw_repl),
                  (paste_mode, repl_lines), resets=8)

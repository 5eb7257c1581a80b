#!/usr/bin/env python3
"""Raw paste as a host tool speaks it: a 10 KB program uploaded through the
raw REPL's raw-paste mode, sending only as much as the board's window
allows, then run.  Checks every flow-control byte: the 'R' 0x01 answer, the
128-byte window, one window-free signal per 128 bytes consumed, the 0x04
that acknowledges the end, and the output framed by 0x04 0x04 and ">".
An unsupported raw-paste command is answered 'R' 0x00.  Ctrl-C ends a
paste: while the text arrives it is acknowledged like the end and the entry
is dropped with KeyboardInterrupt; while the pasted program runs it stops
the program; the raw REPL takes the next command either way.

Usage: raw_paste_test.py --brasswick EXE --bk-flash EXE
"""
import os
import select
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

WINDOW = 128


class Console:
    def __init__(self, proc):
        self.proc = proc
        self.pending = b""

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def read(self, n):
        if len(self.pending) < n:
            self.pending = bh.read_console_until(self.proc, lambda data: len(data) >= n, "%d bytes" % n,
                                                 console=self.pending)
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def read_until(self, text):
        got = b""
        while not got.endswith(text):
            got += self.read(1)
        return got

    def expect(self, text):
        got = self.read(len(text))
        if got != text:
            raise RuntimeError("expected %r, got %r" % (text, got))


def program():
    lines = ["# padding line %04d %s\n" % (i, "-" * 40) for i in range(170)]
    lines.append("print(sum(range(100)), 'done')\n")
    return "".join(lines).encode()


def raw_paste(con, source):
    """Uploads source; answers the number of window-free signals seen.  An
    end the board signals before the whole source is sent (0x04) stops the
    upload and is acknowledged with 0x04, as the end of the source is."""
    con.send(b"\x05A\x01")
    con.expect(b"R\x01")
    window = int.from_bytes(con.read(2), "little")
    if window != WINDOW:
        raise RuntimeError("window %d" % window)
    credit = window
    signals = 0
    sent = 0
    while sent < len(source):
        # Take in every signal that has arrived; wait for one when out of room.
        while credit == 0 or (con.pending or select.select([con.proc.stdout], [], [], 0)[0]):
            b = con.read(1)
            if b == b"\x04":
                con.send(b"\x04")
                return signals
            if b != b"\x01":
                raise RuntimeError("expected a window-free signal, got %r" % b)
            credit += window
            signals += 1
        n = min(credit, len(source) - sent)
        con.send(source[sent:sent + n])
        sent += n
        credit -= n
    con.send(b"\x04")
    # Signals still due, then the end acknowledged.
    while True:
        b = con.read(1)
        if b == b"\x04":
            return signals
        if b != b"\x01":
            raise RuntimeError("expected 0x01 or 0x04, got %r" % b)
        signals += 1


def start_paste(con):
    con.send(b"\x05A\x01")
    con.expect(b"R\x01" + WINDOW.to_bytes(2, "little") + b"\x01")


def ctrl_c_in_paste(con):
    start_paste(con)
    con.send(b"print('never run')")
    con.send(b"\x03")
    con.expect(b"\x04\x04KeyboardInterrupt: \r\n\x04>")
    start_paste(con)
    con.send(b"print('looping')\nwhile True: pass\n\x04")
    con.expect(b"\x04looping\r\n")
    con.send(b"\x03")
    con.expect(b"\x04Traceback (most recent call last):\r\n  File \"<stdin>\", line 2, in <module>\r\n"
               b"KeyboardInterrupt: \r\n\x04>")


def main():
    args = bh.script_args()
    source = program()
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {"/code.py": b"print('run')\n"})
        proc = subprocess.Popen([os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt",
                                 "--port-resets=4"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                cwd=tmp, env=bh.ENV)
        con = Console(proc)
        try:
            con.read_until(b"Use CTRL-D to reload.\r\n")
            con.send(b"\r")
            con.read_until(b">>> ")
            con.send(b"\x01")
            con.read_until(b"raw REPL; CTRL-B to exit\r\n>")
            con.send(b"\x05B\x01")
            con.expect(b"R\x00>")
            signals = raw_paste(con, source)
            # One signal per window consumed; the header's own 0x01 counts too.
            want = 1 + len(source) // WINDOW
            if signals != want:
                raise RuntimeError("%d window-free signals for %d bytes, want %d" % (signals, len(source), want))
            con.expect(b"4950 done\r\n\x04\x04>")
            ctrl_c_in_paste(con)
            con.send(b"\x04")
            con.expect(b"OK\r\n")
            bh.run_bound.finish(proc, "the board's end", bh.CPU_SECONDS)
        except (RuntimeError, AssertionError, bh.run_bound.Exceeded) as e:
            print("FAIL: %s" % e)
            return 1
        finally:
            bh.kill_board(proc)
    print("raw paste of %d bytes: %d window-free signals" % (len(source), signals))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The board UART against a program on the host: the board program uses
board.UART() while this script, as the peer, opens the UART's
pseudo-terminal (named on the simulator's standard error), writes to it and
reads what the board writes.  The board reads without a time-out, answers,
reads a line, writes after deinit and reads the peer's acknowledgement
line.  Then, for each read with a time-out of 0.05 s or 10 s (of simulated
time), it asks the peer for the bytes of that case and measures, in
simulated time, how long the read waits: no longer than one time-out for
bytes that do not come, and not at all when every byte asked for is there;
a read that gets nothing returns no bytes.  The transcripts of both ends
must match.

Each end writes only after it has read what the other wrote before, so
the exchange does not depend on host timing.  The board ends only after the
peer acknowledged the board's last bytes: when the board's process ends the
kernel discards what the peer had not yet read from the pseudo-terminal.

Usage: uart_host_peer_test.py --brasswick EXE --bk-flash EXE
"""
import os
import re
import select
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

CODE = b"""\
import board
import displayio
import supervisor
# A console redraw costs simulated time; when it comes depends on how long
# the host took to answer, so the timed reads run without the display.
displayio.release_displays()
u = board.UART()
print("timeout", u.timeout, "baudrate", u.baudrate)
got = u.read(5)                 # no time-out: waits for the host
print("got", got)
print("sent", u.write(b"pong:" + got + b"\\n"))
print("line", u.readline())
u.deinit()
print(board.UART() is u, u.write(b"bye\\n"))
print("ack", u.readline())      # the host has read all the board wrote

def timed(read, timeout):
    # The host sends a header line and the case's bytes in one write.
    u.timeout = -0.5            # negative: no time-out
    u.write(b"next\\n")
    u.readline()
    waiting = u.in_waiting
    u.timeout = timeout
    start = supervisor.ticks_ms()
    got = read()
    ms = supervisor.ticks_ms() - start  # in 10 ms ticks
    limit = timeout * 1000
    waited = "at once" if ms < 10 else "one time-out" if 0.8 * limit <= ms < limit + 40 else "%d ms" % ms
    return waiting, got, waited

buf = bytearray(10)
for name, timeout, read in (("read(10)", 0.05, lambda: u.read(10)),
                            ("read(10)", 0.05, lambda: u.read(10)),
                            ("readinto", 0.05, lambda: (u.readinto(buf), bytes(buf[:3]))),
                            ("read()", 0.05, lambda: u.read()),
                            ("readline", 0.05, lambda: (u.readline(), u.readline())),
                            ("read(10) 10 s", 10, lambda: u.read(10)),
                            ("read(4) 10 s", 10, lambda: u.read(4))):
    print(name, *timed(read, timeout))
"""

EXPECTED = (b"timeout -1.0 baudrate 115200\r\n"
            b"got b'ping!'\r\n"
            b"sent 11\r\n"
            b"line b'line two\\n'\r\n"
            b"True 4\r\n"
            b"ack b'ok\\n'\r\n"
            b"read(10) 3 b'abc' one time-out\r\n"
            b"read(10) 10 b'0123456789' at once\r\n"
            b"readinto 3 (3, b'abc') one time-out\r\n"
            b"read() 3 b'abc' one time-out\r\n"
            b"readline 5 (b'ab\\n', b'cd') one time-out\r\n"
            b"read(10) 10 s 3 b'abc' one time-out\r\n"
            b"read(4) 10 s 0 b'' one time-out\r\n")

# What the host sends for each timed read, after the board asks.
CASES = (b"abc", b"0123456789", b"abc", b"abc", b"ab\ncd", b"abc", b"")

# Whole lines only: a path cut short would name another pseudo-terminal.
PTY = re.compile(r"uart_1 on (/dev/pts/\d+)\n")


class HostPeer:
    """The host program at the other end of the board UART."""

    def __init__(self):
        self.received = b""
        self.error = None
        self.thread = None
        self.board_ended = threading.Event()

    def on_stderr(self, stderr):
        m = PTY.search(stderr.decode("utf-8", "replace"))
        if m and self.thread is None:
            self.thread = threading.Thread(target=self.talk, args=(m.group(1),), daemon=True)
            self.thread.start()

    def read_until(self, fd, text):
        # Once the board has ended, what it wrote last may still wait here.
        # Waited for as long as the board runs: its run is bounded by what
        # it does (run_board).
        while text not in self.received:
            ended = self.board_ended.is_set()
            chunk = os.read(fd, 4096) if select.select([fd], [], [], 0.2)[0] else None
            if chunk:
                self.received += chunk
            elif chunk == b"" or ended:
                raise RuntimeError("never read %r; got %r" % (text, self.received))

    def talk(self, path):
        try:
            fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
            os.write(fd, b"ping!")  # kept for the board until it reads
            self.read_until(fd, b"pong:ping!\n")
            os.write(fd, b"line two\n")
            self.read_until(fd, b"bye\n")
            os.write(fd, b"ok\n")
            for i, case in enumerate(CASES):
                self.read_until(fd, b"bye\n" + b"next\n" * (i + 1))
                os.write(fd, b"go\n" + case)  # one write: the bytes wait behind the line
            self.board_ended.wait()
            os.close(fd)
        except (OSError, RuntimeError) as e:
            self.error = e


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {"/code.py": CODE})
        peer = HostPeer()
        try:
            run = bh.run_board(args.brasswick, image, cwd=tmp, on_stderr=peer.on_stderr)
        except bh.HarnessError as e:
            print("FAIL: %s; the host peer read %r (error: %s)" % (e, peer.received, peer.error))
            return 1
        peer.board_ended.set()
        if peer.thread is not None:
            peer.thread.join(30)
        output = run.transcript().split(b"code.py output:\r\n", 1)[-1].split(b"\r\nCode done running.", 1)[0]
        failures = []
        if peer.error is not None:
            failures.append("host peer: %s" % peer.error)
        if peer.received != b"pong:ping!\nbye\n" + b"next\n" * len(CASES):
            failures.append("the host read %r" % peer.received)
        if output != EXPECTED:
            failures.append("the board printed %r" % output)
        for failure in failures:
            print("FAIL: %s" % failure)
        if failures:
            print("the simulator's standard error ended with:\n%s" % run.stderr[-2000:])
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

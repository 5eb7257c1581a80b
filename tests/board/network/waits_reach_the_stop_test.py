#!/usr/bin/env python3
"""Unpaced, every wait reaches a -stop_at end at once: a program waiting on
the console, a socket (accept, receives, connect, a send into a full
buffer, select and poll, with and without a time-out), a sleep or a UART
read lets simulated time go straight to the stop, rather than giving the
host peer real time up to it (once 58 s of the host's time here for each
socket wait).  A wait whose own time-out comes before the stop still gives
the peer real time to answer, up to that time-out: the answer arrives.

Usage: waits_reach_the_stop_test.py --brasswick EXE --bk-flash EXE
"""
import os
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

STOP = 60
# Host seconds from the program's wait to the board's end: the stop's clean
# end on a loaded host takes a few; a wait that kept pace with the host's
# clock would take STOP - 2.
BOUND = 20.0

SETUP = b"""\
import board, hostnetwork, select, socketpool, time
pool = socketpool.SocketPool(hostnetwork.HostNetwork())
def client(port):
    c = pool.socket()
    c.connect(("127.0.0.1", port))
    return c
"""
# The program's waits: SILENT is a host listener that never answers, FULL
# one whose queue is full (a connect to it waits), LATE a peer that answers
# half a second of the host's time after the connection.
WAITS = {
    "input": b"input()",
    "time.sleep": b"time.sleep(1000)",
    "accept": b"s = pool.socket()\ns.bind(('127.0.0.1', 0))\ns.listen(1)\nprint('WAITING')\ns.accept()",
    "recv_into": b"c = client(SILENT)\nprint('WAITING')\nc.recv_into(bytearray(8))",
    "recv_into with a time-out past the stop": b"c = client(SILENT)\nc.settimeout(1000)\nprint('WAITING')\n"
                                               b"c.recv_into(bytearray(8))",
    "recvfrom_into": b"u = pool.socket(pool.AF_INET, pool.SOCK_DGRAM)\nu.bind(('127.0.0.1', 0))\nprint('WAITING')\n"
                     b"u.recvfrom_into(bytearray(8))",
    "connect": b"c = pool.socket()\nprint('WAITING')\nc.connect(('127.0.0.1', FULL))",
    "send into a full buffer": b"c = client(SILENT)\nb = bytes(65536)\nprint('WAITING')\nwhile True:\n    c.send(b)",
    "select": b"c = client(SILENT)\nprint('WAITING')\nselect.select([c], [], [])",
    "select with a time-out past the stop": b"c = client(SILENT)\nprint('WAITING')\nselect.select([c], [], [], 1000)",
    "poll": b"c = client(SILENT)\np = select.poll()\np.register(c, select.POLLIN)\nprint('WAITING')\np.poll()",
    "poll with a time-out past the stop": b"c = client(SILENT)\np = select.poll()\np.register(c, select.POLLIN)\n"
                                          b"print('WAITING')\np.poll(1000000)",
    "UART read with a time-out past the stop": b"u = board.UART()\nu.timeout = 100\nprint('WAITING')\nu.read(8)",
}
# A time-out before the stop: the peer's late answer arrives within it.
LATE_ANSWER = b"c = client(LATE)\nc.settimeout(30)\nb = bytearray(16)\nn = c.recv_into(b)\nprint('GOT', bytes(b[:n]))"


class Peers:
    """The host's side: a silent listener, a full one and a late answerer."""

    def __init__(self):
        self.silent = socket.socket()
        self.silent.bind(("127.0.0.1", 0))
        self.silent.listen(16)
        self.full = socket.socket()
        self.full.bind(("127.0.0.1", 0))
        self.full.listen(0)
        self.fillers = []
        for _ in range(4):
            f = socket.socket()
            f.setblocking(False)
            f.connect_ex(("127.0.0.1", self.full.getsockname()[1]))
            self.fillers.append(f)
        self.late = socket.socket()
        self.late.bind(("127.0.0.1", 0))
        self.late.listen(1)
        threading.Thread(target=self.answer_late, daemon=True).start()

    def answer_late(self):
        conn, _ = self.late.accept()
        time.sleep(0.5)
        conn.sendall(b"late answer")
        conn.recv(1)

    def ports(self):
        return {b"SILENT": self.silent.getsockname()[1], b"FULL": self.full.getsockname()[1],
                b"LATE": self.late.getsockname()[1]}


def program(wait, ports):
    body = wait if b"WAITING" in wait else b"print('WAITING')\n" + wait
    text = SETUP + body + b"\nprint('PAST THE WAIT')\n"
    for name, port in ports.items():
        text = text.replace(name, str(port).encode())
    return text


def run(args, tmp, name, wait, ports):
    """Runs the program to the stop; the console after its wait, the
    standard error and the host seconds from the wait to the board's end."""
    image = os.path.join(tmp, "flash.bin")
    if os.path.exists(image):
        os.remove(image)
    bh.make_image(args.bk_flash, image, {"/code.py": program(wait, ports)})
    proc = bh.start_console_board(args.brasswick, image, tmp, ["--display_headless", "-stop_at=%d" % STOP])
    try:
        bh.read_console_until(proc, b"WAITING\r\n", name)
        waited = time.monotonic()
        out, err = bh.ends_with(proc, name, 0)
        return out, err, time.monotonic() - waited
    finally:
        bh.kill_board(proc)


def main():
    args = bh.script_args()
    peers = Peers()
    failures = 0
    with tempfile.TemporaryDirectory(prefix="waits-stop-") as tmp:
        for name, wait in WAITS.items():
            out, err, took = run(args, tmp, name, wait, peers.ports())
            stopped = b"Stopped at %d.000s" % STOP in err and b"PAST THE WAIT" not in out
            if not stopped or took > BOUND:
                failures += 1
                print("FAIL %s: %.1f s of the host's time to the end: %r" % (name, took, out[-300:]))
            else:
                print("%s: reached the stop" % name)
        out, _, _ = run(args, tmp, "a time-out before the stop", LATE_ANSWER, peers.ports())
        if b"GOT b'late answer'" not in out:
            failures += 1
            print("FAIL a time-out before the stop: the peer's answer never came: %r" % out[-300:])
        else:
            print("a time-out before the stop: the peer's late answer arrived")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

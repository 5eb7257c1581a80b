#!/usr/bin/env python3
"""Clients with the password that flood the board with pings keep neither
the program nor the service waiting.

- A stream of clients, one after another, each opening the console or the
  display viewer, sending 50 pings and never reading (each is left open and
  replaced by the next): the program keeps printing its clock every 0.5 s,
  and GET /bk/version.json is answered while they come.
- A client that reads its pongs and sends 2000 pings: each ping costs the
  board far less than a millisecond of its own time.
- Clients that send without pause: a request head without end (no password
  needed), answered 408 and dropped at its deadline, a stream of the
  smallest viewer messages (pointer events) to a plain TCP viewer and to the
  display viewer, and clients connecting one after another, each sending a
  request with 64 KB after it, while a GET is answered.  The program keeps
  its pace, and SIGTERM ends the board during such a flood.

The evidence is the program's time stamps, on the board's own clock.

Usage: client_streams_test.py --brasswick EXE --bk-flash EXE
"""
import os
import re
import signal
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402
from unread_clients_test import DISPLAY, PING, display_viewer, websocket_client  # noqa: E402

PERIOD = 0.5
STREAM_SECONDS = 15

# A still picture on a display the viewers are shown; the clock on the
# console every PERIOD seconds.
PROGRAM = DISPLAY + b'''
d.refresh()
print("ready")
while True:
    print("tick %.3f" % time.monotonic())
    time.sleep(0.5)
'''

STREAMS = [
    ("console", lambda port: websocket_client(port, "/bk/serial/")),
    ("display viewer", display_viewer),
]


def stamps(text):
    return [float(m) for m in re.findall(rb"tick (\d+\.\d+)", text)]


def ticks_since(board, start):
    """The program's time stamps from transcript offset `start` up to the
    next one printed."""
    end = board.wait_console(b"\n", after=board.wait_console(b"tick", after=len(board.transcript())))
    return stamps(board.transcript()[start:end])


def longest_gap(times):
    return max(b - a for a, b in zip(times, times[1:]))


def check_pace(board, start, case):
    """The program's ticks since `start` kept their pace: at least 5 of
    every 6 periods printed, and no gap longer than three periods."""
    times = ticks_since(board, start)
    wb.check(len(times) > 4, "%s: the program did not run" % case)
    span = times[-1] - times[0]
    wb.check(len(times) - 1 >= 5 / 6 * span / PERIOD and longest_gap(times) <= 3 * PERIOD,
             "%s: %d ticks in %.1f s of the board's time, the longest gap %.2f s" %
             (case, len(times), span, longest_gap(times)))


def stream(board, connect):
    """Clients one after another for STREAM_SECONDS, and until more than 10
    came however slow the host, each sending 50 pings without reading;
    answers the number of clients and the status of a GET made while they
    came (the limit only ends a failing run)."""
    held = []
    status = []
    getter = threading.Timer(STREAM_SECONDS / 2, lambda: status.append(board.curl("/bk/version.json")[0]))
    getter.start()
    deadline = time.monotonic() + STREAM_SECONDS
    limit = time.monotonic() + 180
    while (time.monotonic() < deadline or len(held) <= 10) and time.monotonic() < limit:
        client = connect(board.port)
        client.sendall(PING * 50)
        held.append(client)
    getter.join()
    for client in held:
        client.close()
    return len(held), status


def ping_flood_cost(board):
    """A client that reads its pongs sends 2000 pings; answers the pongs it
    got back."""
    client = websocket_client(board.port, "/bk/serial/")
    client.settimeout(30)
    count = 2000
    sender = threading.Thread(target=lambda: client.sendall(PING * count))
    sender.start()
    pong = b"\x8a\x7d" + b"p" * 125
    received = b""
    try:
        while received.count(pong) < count:
            chunk = client.recv(65536)
            if not chunk:
                break
            received += chunk
    finally:
        sender.join()
        client.close()
    return received.count(pong)


class Flooder(threading.Thread):
    """Sends `data` again and again without reading until stopped or the
    board drops the connection."""

    def __init__(self, sock, data):
        super().__init__(daemon=True)
        self.sock, self.data = sock, data
        self.stopped = threading.Event()
        self.dropped = threading.Event()
        self.sent = 0

    def run(self):
        try:
            while not self.stopped.is_set():
                self.sock.sendall(self.data)
                self.sent += len(self.data)
        except OSError:
            self.dropped.set()

    def stop(self):
        self.stopped.set()
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.join(30)
        self.sock.close()

    def wait_sent(self, count):
        """Waits until `count` bytes have gone (the limit only ends a
        failing run)."""
        limit = time.monotonic() + 120
        while self.sent < count and time.monotonic() < limit and not self.dropped.is_set():
            time.sleep(0.05)


def head_flooder(board, vnc_port):
    sock = socket.create_connection(("127.0.0.1", board.port))
    sock.sendall(b"GET /bk/version.json HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    return Flooder(sock, (b"X-Filler: " + b"y" * 50 + b"\r\n") * 1000)


# The smallest client message: a pointer event.
POINTER_EVENTS = b"\x05\x00\x00\x01\x00\x01" * 10000


def tcp_pointer_flooder(board, vnc_port):
    sock = socket.create_connection(("127.0.0.1", vnc_port))
    sock.sendall(b"RFB 003.008\n\x01\x01")
    return Flooder(sock, POINTER_EVENTS)


def display_pointer_flooder(board, vnc_port):
    sock = display_viewer(board.port)
    # One binary frame without end: all that follows is its payload.
    sock.sendall(b"\x82\xff" + struct.pack(">Q", 1 << 62) + b"\0\0\0\0")
    return Flooder(sock, POINTER_EVENTS)


FLOODS = [
    # (case, flooder, whether a GET is answered during the flood: the
    # service has one client at a time, and the head's client keeps its turn
    # until its deadline)
    ("an endless request head", head_flooder, False),
    ("pointer events to a plain TCP viewer", tcp_pointer_flooder, True),
    ("pointer events to the display viewer", display_pointer_flooder, True),
]
FLOOD_SECONDS = 5


def check_connection_flood(board):
    """Clients connecting one after another without pause, each sending a
    request and 64 KB after it (no password needed): the program keeps its
    pace and a GET is answered."""
    case = "clients connecting without pause"
    start = len(board.transcript())
    stopped = threading.Event()
    request = b"GET /bk/version.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + b"z" * 65536

    def connect_again_and_again():
        while not stopped.is_set():
            try:
                with socket.create_connection(("127.0.0.1", board.port), timeout=10) as sock:
                    sock.sendall(request)
                    while sock.recv(65536):
                        pass
            except OSError:
                pass

    clients = [threading.Thread(target=connect_again_and_again, daemon=True) for _ in range(8)]
    for client in clients:
        client.start()
    time.sleep(FLOOD_SECONDS)
    status = board.curl("/bk/version.json")[0]
    stopped.set()
    for client in clients:
        client.join(30)
    wb.check(status == 200, "%s: a GET answered %r" % (case, status))
    check_pace(board, start, case)


def check_floods(board, vnc_port):
    for case, open_flooder, served in FLOODS:
        start = len(board.transcript())
        flooder = open_flooder(board, vnc_port)
        flooder.start()
        if served:
            time.sleep(FLOOD_SECONDS)
            wb.check(board.curl("/bk/version.json")[0] == 200, "%s: a GET during the flood" % case)
        else:
            wb.check(flooder.dropped.wait(180), "%s: the client was never dropped" % case)
        wb.check(served != flooder.dropped.is_set(), "%s: dropped %s" % (case, flooder.dropped.is_set()))
        flooder.stop()
        check_pace(board, start, case)
    check_connection_flood(board)
    # The board's end during a flood.
    flooder = head_flooder(board, vnc_port)
    flooder.start()
    flooder.wait_sent(4 << 20)
    board.proc.send_signal(signal.SIGTERM)
    try:
        status = board.end_status()
    finally:
        flooder.stop()
    wb.check(status == 128 + signal.SIGTERM, "SIGTERM during a flood: status %r" % status)


def main():
    args = wb.bh.script_args()
    # The row's parts run in this order on one board (the floods end it).
    row = wb.bh.rows(args, STREAMS + ["ping flood", "floods"])
    board, vnc_port = wb.vnc_board(args, {"/code.py": PROGRAM})
    with board:
        board.wait_console(b"ready")
        board.wait_listening()
        for case, connect in [part for part in row if isinstance(part, tuple)]:
            start = len(board.transcript())
            clients, status = stream(board, connect)
            wb.check(clients > 10, "%s: only %d clients came" % (case, clients))
            wb.check(status == [200], "%s: GET during the stream answered %r" % (case, status))
            check_pace(board, start, "a stream of %d %s clients" % (clients, case))

        if "ping flood" in row:
            board.wait_console(b"tick")
            start = board.transcript().rfind(b"tick")
            pongs = ping_flood_cost(board)
            wb.check(pongs == 2000, "ping flood: %d pongs of 2000" % pongs)
            # Read a byte at a time, 2000 pings held the board some 26 s.
            gap = longest_gap(ticks_since(board, start))
            wb.check(gap <= PERIOD + 1.0, "ping flood: the program was held %.2f s" % gap)

        if "floods" in row:
            check_floods(board, vnc_port)
    return 0

if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Clients with the password that flood the board with pings keep neither
the program nor the service waiting.

- A stream of clients, one after another, each opening the console or the
  display viewer, sending 50 pings and never reading (each is left open and
  replaced by the next): the program keeps printing its clock every 0.5 s,
  and GET /bk/version.json is answered while they come.
- A client that reads its pongs and sends 2000 pings: each ping costs the
  board far less than a millisecond of its own time.

The evidence is the program's time stamps, on the board's own clock.

Usage: client_streams_test.py --brasswick EXE --bk-flash EXE
"""
import os
import re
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


def main():
    args = wb.bh.script_args()
    with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": PROGRAM}) as board:
        board.wait_console(b"ready")
        board.wait_listening()
        for case, connect in STREAMS:
            start = len(board.transcript())
            clients, status = stream(board, connect)
            wb.check(clients > 10, "%s: only %d clients came" % (case, clients))
            wb.check(status == [200], "%s: GET during the stream answered %r" % (case, status))
            check_pace(board, start, "a stream of %d %s clients" % (clients, case))

        start = board.transcript().rfind(b"tick")
        pongs = ping_flood_cost(board)
        wb.check(pongs == 2000, "ping flood: %d pongs of 2000" % pongs)
        # Read a byte at a time, 2000 pings held the board some 26 s.
        gap = longest_gap(ticks_since(board, start))
        wb.check(gap <= PERIOD + 1.0, "ping flood: the program was held %.2f s" % gap)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Clients the web service has not answered when the board ends (SIGTERM)
or resets (microcontroller.reset()): the one whose connection it accepted,
before any byte of its request came or with half its head read, and the one
waiting behind it in the listening queue each hear 503 "The volume was
unmounted." before their connection closes, never a bare close.

Usage: unserved_at_the_end_test.py --brasswick EXE --bk-flash EXE
"""
import os
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

PROGRAM = """\
import microcontroller, time
print("ready")
input()
microcontroller.reset()
"""
GONE = b"HTTP/1.1 503 Service Unavailable\r\n"
# (the first client, what it has sent when the board goes)
FIRST = (
    ("accepted, nothing sent", b""),
    ("accepted, half its head sent", b"PUT /fs/up.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n"),
)
ENDS = ("SIGTERM", "microcontroller.reset()")


def answer(client):
    client.settimeout(30)
    got = b""
    try:
        for chunk in iter(lambda: client.recv(4096), b""):
            got += chunk
    except OSError as e:
        return got + repr(e).encode()
    return got


def main():
    args = wb.bh.script_args()
    for end in ENDS:
        for first, sent in FIRST:
            case = "%s, the first client %s" % (end, first)
            with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": PROGRAM.encode()}) as board:
                board.wait_console(b"ready")
                board.wait_listening()
                served = socket.create_connection(("127.0.0.1", board.port))
                served.sendall(sent)
                # The service takes it in a pass of its own (a busy machine
                # may leave it queued: it is then answered as the next one).
                time.sleep(0.5)
                queued = socket.create_connection(("127.0.0.1", board.port))
                time.sleep(0.2)
                if end == "SIGTERM":
                    board.proc.send_signal(signal.SIGTERM)
                    status = board.end_status()
                    wb.check(status == 128 + signal.SIGTERM, "%s: exit status %d" % (case, status))
                else:
                    board.send_console(b"\r\n")
                for name, client in (("first", served), ("queued", queued)):
                    got = answer(client)
                    client.close()
                    wb.check(got.startswith(GONE) and got.endswith(b"The volume was unmounted."),
                             "%s: the %s client heard %r" % (case, name, got[:200]))
                if end != "SIGTERM":
                    board.wait_console(b"ready", after=board.transcript().find(b"ready") + 1)
            print("%s: both clients heard 503" % case)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""No one client holds the web service by dripping bytes: a request head (a
plain GET, a websocket console handshake) must
be complete within its deadline, and a body (of a PUT, or of a refused PUT
whose body is dropped before the answer) must keep a minimum rate.  A client dripping a byte a second is answered 408 and
dropped while normal GETs beside it are served; the file the PUT named
stays as it was, no file aside stays, and fsck.fat accepts the drive.

The deadlines run on the board's clock; the client drips for far longer
than them and the GETs wait as long, so a busy machine only slows the test.

Usage: slow_clients_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import json
import os
import select
import signal
import socket
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

CREDENTIAL = base64.b64encode((":" + wb.PASSWORD).encode()).decode()
OLD = b"the file before the dripping PUT\n"
# Far beyond the deadlines: a client still dripping after this many bytes
# (one a second) was never dropped.
DRIPS = 120

CASES = [
    # (what drips, the part sent at once, the part that drips)
    ("a GET head", "", "GET /bk/devices.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Drip: " + "d" * DRIPS),
    ("a websocket handshake", "", "GET /bk/serial/ HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
     "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nAuthorization: Basic %s\r\n"
     "X-Drip: %s" % (CREDENTIAL, "d" * DRIPS)),
    ("an authenticated PUT body", "PUT /fs/keep.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic %s\r\n"
     "Content-Length: %d\r\n\r\n" % (CREDENTIAL, DRIPS), "b" * DRIPS),
    ("a refused PUT's body", "PUT /fs/no/such/folder.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n"
     "Authorization: Basic %s\r\nContent-Length: %d\r\n\r\n" % (CREDENTIAL, DRIPS), "b" * DRIPS),
]


class Dripper(threading.Thread):
    """Sends `at_once`, then `drip` a byte a second until the service
    closes the connection; keeps what the service answered."""

    def __init__(self, port, at_once, drip):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.at_once = at_once.encode()
        self.drip = drip.encode()
        self.reply = b""
        self.dripped = 0
        self.closed = False
        self.started_dripping = threading.Event()

    def run(self):
        try:
            self.sock.sendall(self.at_once)
            for byte in self.drip:
                self.sock.sendall(bytes([byte]))
                self.dripped += 1
                if self.dripped == 3:
                    self.started_dripping.set()
                if select.select([self.sock], [], [], 1.0)[0]:
                    self.read_to_end()
                    return
        except OSError:
            self.closed = True
        finally:
            self.started_dripping.set()
            self.sock.close()

    def read_to_end(self):
        while True:
            chunk = self.sock.recv(4096)
            if not chunk:
                self.closed = True
                return
            self.reply += chunk


def check_dripping_client(board, name, at_once, drip):
    dripper = Dripper(board.port, at_once, drip)
    dripper.start()
    # The dripping client has the service's slot before the others ask.
    dripper.started_dripping.wait(60)
    for i in range(3):
        status, headers, body, raw = board.curl("/bk/devices.json", auth=False)
        wb.check(status == 200 and body == b'{"total": 0, "devices": []}',
                 "GET %d beside %s dripping: %s" % (i, name, raw))
    dripper.join(DRIPS * 2)
    wb.check(dripper.closed and dripper.dripped < len(drip),
             "%s dripping was never dropped (%d bytes dripped)" % (name, dripper.dripped))
    # The answer may be lost when the client's next byte meets the closed
    # connection; any answer it got says why.
    wb.check(dripper.reply == b"" or dripper.reply.startswith(b"HTTP/1.1 408 Request Timeout\r\n"),
             "%s dripping was answered %r" % (name, dripper.reply[:200]))
    return dripper.reply != b""


def main():
    args = wb.bh.script_args()
    files = {"/code.py": b"print('ready')\n", "/keep.txt": OLD}
    with wb.WebBoard(args.brasswick, args.bk_flash, files) as board:
        board.wait_console(b"ready")
        board.wait_listening()
        answered = [check_dripping_client(board, *case) for case in CASES]
        wb.check(any(answered), "no dripping client heard 408")
        status, headers, body, raw = board.curl("/fs/keep.txt")
        wb.check(status == 200 and body == OLD, "the dripping PUT changed keep.txt: %r" % body[:200])
        status, headers, body, raw = board.curl("/fs/", "-H", "Accept: application/json")
        left = [f["name"] for f in json.loads(body)["files"] if f["name"].startswith(".bk-upload")]
        wb.check(not left, "the dropped PUT left files aside: %s" % left)
        # SIGTERM ends the board with its clean-up: the image written back.
        board.proc.terminate()
        wb.check(board.end_status() == 128 + signal.SIGTERM, "the board ended badly")
        wb.fsck_clean(board.image)
    return 0


if __name__ == "__main__":
    sys.exit(main())

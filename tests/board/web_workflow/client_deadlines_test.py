#!/usr/bin/env python3
"""A client within the deadlines is never dropped: after its head it may
spread its bytes as it likes as long as it averages the documented rate
(1 KiB/s) since the head.  Uploads that pause (90 KB in 30 KB bursts with
3.5 s pauses, while another client waits with a GET), two curl uploads
limited to 20 KB/s started together, and a curl upload limited to 10 KB/s
of 300 KB (curl sends 64 KiB at once, then sleeps) all arrive whole, and
the waiting clients are served after them.  The drippers that must still be
dropped are slow_clients_test.py's.

The clients keep their pace in wall time and average several times the
documented rate; the board runs paced to it.

Usage: client_deadlines_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import os
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

CREDENTIAL = base64.b64encode((":" + wb.PASSWORD).encode()).decode()


def read_reply(sock):
    reply = b""
    while True:
        chunk = sock.recv(4096)
        if not chunk:
            return reply
        reply += chunk


def check_bursts_beside_a_waiting_get(board):
    data = os.urandom(90000)
    got = {}

    def waiting_get():
        got["get"] = board.curl("/bk/devices.json", auth=False)

    with socket.create_connection(("127.0.0.1", board.port), timeout=60) as s:
        s.sendall(("PUT /fs/bursty.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic %s\r\n"
                   "Content-Length: %d\r\n\r\n" % (CREDENTIAL, len(data))).encode())
        getter = None
        for at in range(0, len(data), 30000):
            s.sendall(data[at:at + 30000])
            if at + 30000 < len(data):
                if getter is None:
                    getter = threading.Thread(target=waiting_get, daemon=True)
                    getter.start()
                time.sleep(3.5)
        reply = read_reply(s)
    wb.check(reply.startswith(b"HTTP/1.1 201 Created\r\n"), "the bursty upload was answered %r" % reply[:200])
    getter.join(60)
    wb.check(got.get("get", [0])[0] == 200, "the waiting GET: %r" % (got.get("get"),))
    wb.check(board.curl("/fs/bursty.bin")[2] == data, "bursty.bin holds what was sent")


def curl_upload(board, path, data, rate):
    """Starts curl -T of `data` limited to `rate` bytes a second."""
    body = os.path.join(board.tmp.name, path.strip("/").replace("/", "_"))
    with open(body, "wb") as f:
        f.write(data)
    return subprocess.Popen(["curl", "-s", "-S", "--max-time", "120", "-u", ":" + board.password, "-o", "/dev/null",
                             "-w", "%{http_code}", "--limit-rate", str(rate), "-T", body, board.url("/fs" + path)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def check_curl_uploads(board, uploads, rate):
    started = [(path, data, curl_upload(board, path, data, rate)) for path, data in uploads]
    for path, data, proc in started:
        out, err = proc.communicate(150)
        wb.check(proc.returncode == 0 and out == b"201", "curl -T %s at %d B/s: %r %r" % (path, rate, out, err))
        wb.check(board.curl("/fs" + path)[2] == data, "%s holds what was sent" % path)


# The parts of the test, in order on one board; each row's board then ends
# with its clean end and an image fsck.fat accepts.
PARTS = [
    check_bursts_beside_a_waiting_get,
    lambda board: check_curl_uploads(board, [("/lib/a.bin", os.urandom(100000)),
                                             ("/lib/b.bin", os.urandom(100000))], 20000),
    lambda board: check_curl_uploads(board, [("/big.bin", os.urandom(300000))], 10000),
]


def main():
    args = wb.bh.script_args()
    with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": b"print('ready')\n"}) as board:
        board.wait_console(b"ready")
        board.wait_listening()
        for check_part in wb.bh.rows(args, PARTS):
            check_part(board)
        board.proc.terminate()
        wb.check(board.end_status() == 128 + signal.SIGTERM, "the board ended badly")
        wb.fsck_clean(board.image)
    return 0


if __name__ == "__main__":
    sys.exit(main())

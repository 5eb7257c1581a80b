#!/usr/bin/env python3
"""A download of a file in the drive's folder /sd under way when the program
mounts a card over that folder (the card holding another file of the same
name and size): the client gets the whole old file, or a transfer shorter
than its Content-Length, whose bytes are the old file's first ones, never
the card's bytes passed off as the file.  Nothing stays open after it: the
program unmounts the card, removes the drive's file, makes the drive
read-only and writable again, and a later PUT and DELETE in /sd work.

The client holds a small receive window, asks for small segments (so the
board's side of the connection keeps a send buffer of some tens of KiB, not
the megabytes a loopback segment's size grows it to) and stops reading
once the body has begun; the program mounts only when the client says so on
the console.  The board's send so waits on the client when the mount lands,
and the transfer must end there: the client gets fewer bytes than its
Content-Length, all of them the old file's first ones.

Usage: download_cut_by_a_mount_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import os
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

CREDENTIAL = base64.b64encode((":" + wb.PASSWORD).encode()).decode()
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")
SIZE = 400 * 1024
OLD = bytes((i * 7 + i // 251) & 0xFF for i in range(SIZE))
ON_CARD = b"c" * SIZE

PROGRAM = """\
import board, os, sdcardio, storage, time
from microcontroller import pin
print("ready")
input()
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), %r)
print("mounted over")
input()
storage.umount("/sd")
os.remove("/sd/big.bin")
storage.remount("/", readonly=True)
storage.remount("/", readonly=False)
print("remounted", os.listdir("/sd"))
while True:
    time.sleep(0.1)
"""


def body_of(reply):
    head, _, body = reply.partition(b"\r\n\r\n")
    length = None
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    return head.split(b"\r\n")[0], length, body


def check_download_cut(args, spelling):
    case = "a card mounted over the download as %s" % spelling
    with tempfile.TemporaryDirectory(prefix="card-") as tmp:
        card = os.path.join(tmp, "card.img")
        subprocess.run(["mkfs.fat", "-C", card, "1024"], check=True, capture_output=True)
        on_card = os.path.join(tmp, "big.bin")
        with open(on_card, "wb") as f:
            f.write(ON_CARD)
        subprocess.run(["mcopy", "-i", card, on_card, "::/big.bin"], check=True, capture_output=True,
                       env=MTOOLS_ENV)
        files = {"/code.py": (PROGRAM % spelling).encode(), "/sd/big.bin": OLD}
        with wb.WebBoard(args.brasswick, args.bk_flash, files, args=["--sd-card=" + card]) as board:
            board.wait_console(b"ready")
            board.wait_listening()
            sock = socket.socket()
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 536)
            sock.settimeout(60)
            sock.connect(("127.0.0.1", board.port))
            sock.sendall(("GET /fs/sd/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic %s\r\n\r\n"
                          % CREDENTIAL).encode())
            reply = b""
            while b"\r\n\r\n" not in reply or len(reply.partition(b"\r\n\r\n")[2]) < 1024:
                chunk = sock.recv(1024)
                wb.check(chunk, "%s: the download ended before its body: %r" % (case, reply[:300]))
                reply += chunk
            board.send_console(b"\r\n")
            board.wait_console(b"mounted over")
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                reply += chunk
            sock.close()
            status, length, body = body_of(reply)
            wb.check(status == b"HTTP/1.1 200 OK" and length == SIZE, "%s: answered %r" % (case, reply[:300]))
            wb.check(len(body) < SIZE, "%s: the download went on over the mount to its end" % case)
            wb.check(body == OLD[:len(body)],
                     "%s: %d bytes of %d, not the old file's (first difference at %d)" %
                     (case, len(body), SIZE, next((i for i, (a, b) in enumerate(zip(body, OLD)) if a != b),
                                                   min(len(body), SIZE))))
            board.send_console(b"\r\n")
            board.wait_console(b"remounted")
            wb.check(b"Error" not in board.transcript(), "%s: %r" % (case, board.transcript()[-1000:]))
            small = os.path.join(tmp, "small.txt")
            with open(small, "wb") as f:
                f.write(b"after\n")
            got = board.curl("/fs/sd/after.txt", "-X", "PUT", data_file=small)
            wb.check(got[0] == 201, "%s: a later PUT answered %r" % (case, got[3]))
            got = board.curl("/fs/sd/after.txt", "-X", "DELETE")
            wb.check(got[0] == 204, "%s: a later DELETE answered %r" % (case, got[3]))
        wb.fsck_clean(card)
        return "cut"


def main():
    args = wb.bh.script_args()
    for spelling in ("/sd", "/SD"):
        print("a card mounted over a download as %s: %s" % (spelling, check_download_cut(args, spelling)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

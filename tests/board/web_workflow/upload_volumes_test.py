#!/usr/bin/env python3
"""An upload keeps the rules of the volume it writes.

A drive that boot.py hands to the host stays read-only to the program while
a client uploads to it (every write the program tries is refused with
EROFS) and the upload arrives.  An upload into an SD card that goes away
under it (the program ends, the program unmounts the card itself, the board
is ended with SIGTERM) is undone before the card goes: its client hears
503 with the reason, no file aside stays, and fsck.fat -n accepts the card.
An upload into the drive's folder that the program mounts a card over
(however it spells the folder) is answered and undone the same way: the
drive's folder keeps no file aside, the drive can be made read-only, and a
later upload there works.

The program waits for the upload's file aside to appear on the card before
it acts, so no step races the host's clock.

Usage: upload_volumes_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

CREDENTIAL = base64.b64encode((":" + wb.PASSWORD).encode()).decode()
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")

READ_ONLY_BOOT = b'import storage\nstorage.remount("/", readonly=True)\n'
# Tries a write of each kind every 0.2 s and reports every refusal count.
TRIES_TO_WRITE = b"""\
import errno, os, time
print("ready")
tries = 0
while True:
    for attempt in (lambda: open("/prog.txt", "w"), lambda: os.mkdir("/progdir"),
                    lambda: os.remove("/code.py")):
        try:
            attempt()
            print("WROTE")
        except OSError as e:
            if e.errno != errno.EROFS:
                print("ERROR", e)
    tries += 1
    if tries % 10 == 0:
        print("refused", tries)
    time.sleep(0.2)
"""

# Mounts the card, waits until an upload into it is under way, then ends
# in the way ENDING names.
ON_CARD = """\
import board, os, sdcardio, storage, time
from microcontroller import pin
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
print("mounted")
while not any(name.startswith(".bk-upload") for name in os.listdir("/sd")):
    time.sleep(0.05)
print("uploading")
%s
"""
ENDINGS = [
    # (case, what the program does once the upload is under way, the console
    # text after which the card is gone, whether the test ends the board)
    ("the program ends", "", b"Code done running.", False),
    ("the program unmounts the card", 'storage.umount("/sd")\nprint("unmounted", os.listdir("/"))',
     b"unmounted", False),
    ("the board is ended", "while True:\n    time.sleep(0.1)", b"uploading", True),
]

# Waits until an upload into the drive's folder /sd is under way, mounts
# the card over that folder by the spelling given, then looks at the drive's
# folder again once the card is gone.
MOUNTED_OVER = """\
import board, os, sdcardio, storage, time
from microcontroller import pin
print("ready")
while not any(name.startswith(".bk-upload") for name in os.listdir("/sd")):
    time.sleep(0.05)
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), %r)
print("mounted over")
storage.umount("/sd")
print("left", [n for n in os.listdir("/sd") if n.startswith(".bk-upload")])
storage.remount("/", readonly=True)
storage.remount("/", readonly=False)
print("remounted")
while True:
    time.sleep(0.1)
"""


class SlowUpload(threading.Thread):
    """A PUT of `data` sent at about `rate` bytes a second (a piece every
    0.1 s) until the service answers or closes; keeps what it answered."""

    def __init__(self, port, path, data, rate):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.head = ("PUT /fs%s HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic %s\r\n"
                     "Content-Length: %d\r\n\r\n" % (path, CREDENTIAL, len(data))).encode()
        self.data = data
        self.piece = rate // 10
        self.reply = b""
        self.done = threading.Event()

    def run(self):
        try:
            self.sock.sendall(self.head)
            for at in range(0, len(self.data), self.piece):
                if self.done.is_set():
                    break
                self.sock.sendall(self.data[at:at + self.piece])
                time.sleep(0.1)
        except OSError:
            pass

    def answer(self, timeout=60):
        """What the service answered before it closed the connection."""
        self.sock.settimeout(timeout)
        try:
            while True:
                chunk = self.sock.recv(4096)
                if not chunk:
                    break
                self.reply += chunk
        except OSError:
            pass
        self.done.set()
        self.sock.close()
        return self.reply


def check_read_only_drive(args):
    files = {"/boot.py": READ_ONLY_BOOT, "/code.py": TRIES_TO_WRITE}
    with wb.WebBoard(args.brasswick, args.bk_flash, files) as board:
        board.wait_console(b"ready")
        board.wait_listening()
        data = os.urandom(40000)
        start = board.wait_console(b"refused 10")
        upload = SlowUpload(board.port, "/lib/upload.bin", data, 4000)
        upload.start()
        reply = upload.answer()
        wb.check(reply.startswith(b"HTTP/1.1 201 Created\r\n"), "the upload answered %r" % reply[:200])
        seen = board.transcript()[start:]
        wb.check(b"WROTE" not in board.transcript() and b"ERROR" not in board.transcript(),
                 "the program wrote to the host's drive: %r" % board.transcript()[-2000:])
        wb.check(b"refused" in seen, "the program did not run during the upload: %r" % seen)
        got = board.curl("/fs/lib/upload.bin")
        wb.check(got[0] == 200 and got[2] == data, "the upload did not arrive whole")


def aside_names(card, folder="::/"):
    proc = subprocess.run(["mdir", "-a", "-b", "-i", card, folder], capture_output=True, env=MTOOLS_ENV)
    return [line for line in proc.stdout.decode().splitlines() if "bk-upload" in line.lower()]


def check_card_going(args, case, ending, gone_after, kill):
    with tempfile.TemporaryDirectory(prefix="card-") as tmp:
        card = os.path.join(tmp, "card.img")
        subprocess.run(["mkfs.fat", "-C", card, "1024"], check=True, capture_output=True)
        files = {"/code.py": (ON_CARD % ending).encode()}
        board = wb.WebBoard(args.brasswick, args.bk_flash, files, args=["--sd-card=" + card])
        with board:
            board.wait_console(b"mounted")
            board.wait_listening()
            upload = SlowUpload(board.port, "/sd/upload.bin", b"u" * 30000, 3000)
            upload.start()
            board.wait_console(gone_after)
            if kill:
                board.proc.terminate()
            reply = upload.answer()
            wb.check(reply.startswith(b"HTTP/1.1 503 Service Unavailable\r\n") and
                     reply.endswith(b"\r\n\r\nThe volume was unmounted."),
                     "%s: the upload was answered %r" % (case, reply[:300]))
            if not kill:
                if b"unmounted" in gone_after:
                    board.wait_console(b"Code done running.")
                board.proc.terminate()
            wb.check(board.end_status() == 128 + signal.SIGTERM, "%s: the board ended badly: %r" %
                     (case, board.transcript()[-1000:]))
        wb.fsck_clean(card)
        left = aside_names(card)
        wb.check(not left, "%s: the card keeps %s" % (case, left))


def check_card_mounted_over(args, spelling):
    with tempfile.TemporaryDirectory(prefix="card-") as tmp:
        card = os.path.join(tmp, "card.img")
        subprocess.run(["mkfs.fat", "-C", card, "1024"], check=True, capture_output=True)
        files = {"/code.py": (MOUNTED_OVER % spelling).encode(), "/sd/keep.txt": b"keep\n"}
        with wb.WebBoard(args.brasswick, args.bk_flash, files, args=["--sd-card=" + card]) as board:
            board.wait_console(b"ready")
            board.wait_listening()
            upload = SlowUpload(board.port, "/sd/upload.bin", b"u" * 30000, 3000)
            upload.start()
            reply = upload.answer()
            wb.check(reply.startswith(b"HTTP/1.1 503 Service Unavailable\r\n") and
                     reply.endswith(b"\r\n\r\nThe volume was unmounted."),
                     "mounted over as %s: the upload was answered %r" % (spelling, reply[:300]))
            board.wait_console(b"remounted")
            wb.check(b"left []" in board.transcript() and b"Error" not in board.transcript(),
                     "mounted over as %s: %r" % (spelling, board.transcript()[-1000:]))
            small = os.path.join(tmp, "small.txt")
            with open(small, "wb") as f:
                f.write(b"after\n")
            got = board.curl("/fs/sd/after.txt", "-X", "PUT", data_file=small)
            wb.check(got[0] == 201, "mounted over as %s: a later PUT answered %r" % (spelling, got[3]))


def main():
    args = wb.bh.script_args()
    check_read_only_drive(args)
    for ending in ENDINGS:
        check_card_going(args, *ending)
    for spelling in ("/sd", "/SD"):
        check_card_mounted_over(args, spelling)
    return 0


if __name__ == "__main__":
    sys.exit(main())

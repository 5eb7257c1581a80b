#!/usr/bin/env python3
"""A GET the volume's device fails is a server error, not "not found".

The program mounts the SD card, fills a folder and then deinitialises the
card under the mounted volume, so every sector the FAT engine has not kept
fails to read.  Before: the listings answer 200 and a missing file 404.
After: a listing of the card's root or of a folder on it, and a GET of a
file there, answer 500; a path that is on no volume stays 404.

Usage: failing_card_test.py --brasswick EXE --bk-flash EXE
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

PROGRAM = b"""\
import board, os, sdcardio, storage, time
from microcontroller import pin
sd = sdcardio.SDCard(board.SPI(), pin.P_10)
storage.mount(storage.VfsFat(sd), "/sd")
os.mkdir("/sd/sub")
with open("/sd/sub/f.txt", "w") as f:
    f.write("x" * 3000)
input("mounted")
# The engine's window is left on a data sector of the file, so that the
# folders' sectors must come from the card.
with open("/sd/sub/f.txt") as f:
    f.seek(2600)
    f.read(10)
sd.deinit()
print("failed")
while True:
    time.sleep(0.1)
"""


def status(board, path):
    return board.curl(path, "-H", "Accept: application/json")[0]


def main():
    args = wb.bh.script_args()
    with tempfile.TemporaryDirectory(prefix="card-") as tmp:
        card = os.path.join(tmp, "card.img")
        subprocess.run(["mkfs.fat", "-C", card, "1024"], check=True, capture_output=True)
        with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": PROGRAM},
                         args=["--sd-card=" + card]) as board:
            board.wait_console(b"mounted")
            board.wait_listening()
            status_, headers, body, raw = board.curl("/fs/sd/sub/", "-H", "Accept: application/json")
            wb.check(status_ == 200 and json.loads(body)["files"][0]["name"] == "f.txt", raw)
            wb.check(status(board, "/fs/sd/missing.txt") == 404, "a missing file before the failure")
            board.send_console(b"\r")
            board.wait_console(b"failed")
            for path in ("/fs/sd/", "/fs/sd/sub/", "/fs/sd/missing.txt", "/fs/sd/sub/other.txt"):
                got = status(board, path)
                wb.check(got == 500, "GET %s of the failing card answered %d\n%s" % (path, got, board.transcript()))
            wb.check(status(board, "/fs/nowhere/x.txt") == 404, "a path on no volume")
    print("failing card: ok")


if __name__ == "__main__":
    main()

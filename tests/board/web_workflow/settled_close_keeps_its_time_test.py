#!/usr/bin/env python3
"""A file whose close the card failed keeps the time of that close when a
client's upload with its own time is what settles it.

The program writes a card file and closes it while it holds the card's bus,
so the close fails and the volume settles the file later.  A client then
uploads another file with X-Timestamp, the volume's next change: the
program's file gets its full size and the board's time (2000-01-01), the
upload the client's (2023-11-14), as mtools reads them on the card.  Before,
the program's file took the client's time.

Usage: settled_close_keeps_its_time_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

PROGRAM = b"""\
import board, os, sdcardio, storage, supervisor, time
from microcontroller import pin
supervisor.runtime.autoreload = False
spi = board.SPI()
storage.mount(storage.VfsFat(sdcardio.SDCard(spi, pin.P_10)), "/sd")
f = open("/sd/prog.txt", "w")
f.write("x" * 3000)
while not spi.try_lock():
    pass
try:
    f.close()
except OSError as e:
    print("close failed", e.errno)
spi.unlock()
input("ready")
print("size", os.stat("/sd/prog.txt")[6])
while True:
    time.sleep(0.1)
"""


def main():
    args = wb.bh.script_args()
    with tempfile.TemporaryDirectory(prefix="card-") as tmp:
        card = os.path.join(tmp, "card.img")
        subprocess.run(["mkfs.fat", "-C", card, "4096"], check=True, capture_output=True)
        upload = os.path.join(tmp, "up.txt")
        with open(upload, "w") as f:
            f.write("hello")
        with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": PROGRAM},
                         args=["--sd-card=" + card]) as board:
            board.wait_console(b"ready")
            board.wait_listening()
            status = board.curl("/fs/sd/up.txt", "-X", "PUT", "-H", "X-Timestamp: 1700000000123",
                                data_file=upload)[0]
            wb.check(status == 201, "the upload answered %d" % status)
            board.send_console(b"\r")
            board.wait_console(b"size 3000")
            wb.check(b"close failed 5" in board.transcript(), board.transcript())
        listing = subprocess.run(["mdir", "-i", card, "::"], capture_output=True, text=True, check=True,
                                 env=dict(os.environ, MTOOLS_SKIP_CHECK="1")).stdout
        dates = {line.split()[0]: (line.split()[2], line.split()[3]) for line in listing.splitlines()
                 if line.startswith(("prog ", "up "))}
        wb.check(dates == {"prog": ("3000", "2000-01-01"), "up": ("5", "2023-11-14")}, listing)
        wb.fsck_clean(card)
    print("settled close keeps its time: ok")


if __name__ == "__main__":
    main()

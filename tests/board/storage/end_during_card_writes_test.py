#!/usr/bin/env python3
"""The board's end (SIGTERM, SIGHUP, the -stop_at time limit) landing at
any moment while a program appends to a file on an SD card (opened for
appending, flushed every few appends, started again every 1000 appends so
the card never fills) lets the card's transfer under way finish, so the
write it is part of completes; the clean-up then closes the file.  After
each end: the expected status, fsck.fat accepts the card, and the file holds
whole appends, in order, up to at least the last count the program reported.

Usage: end_during_card_writes_test.py --brasswick EXE --bk-flash EXE
"""
import subprocess
import sys

from end_during_python_device_writes_test import (
    MTOOLS, check_lines, end_at, fresh_card, fsck, run_cases)

PROGRAM = b"""\
import board, sdcardio, storage
from microcontroller import pin
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
f = open("/sd/log.txt", "a")
print("APPENDING")
n = 0
while True:
    f.write("append %06d ........................................\\n" % n)
    n += 1
    if n % 1000 == 0:
        f.close()
        open("/sd/log.txt", "w").close()
        f = open("/sd/log.txt", "a")
    if n % 7 == 0:
        f.flush()
    if n % 50 == 0:
        print("written", n)
"""


def run_end(args, tmp, image, name, signo, status, moment):
    card = fresh_card(tmp)
    reported = end_at(args, tmp, image, card, name, signo, status, moment)
    fsck(card, "the card", name)
    got = subprocess.run(["mtype", "-i", card, "::log.txt"], capture_output=True, env=MTOOLS)
    assert got.returncode == 0, "%s: no log.txt on the card" % name
    check_lines(got.stdout, name, reported)


def main():
    return run_cases({"/code.py": PROGRAM}, run_end)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The board's end (SIGTERM, SIGHUP, the -stop_at time limit) landing at
any moment while a program appends to a file on a FAT volume over a block
device written in Python (its image a file on the SD card; the file is
started again every 1000 appends, so the volume never fills) lets the
device's call under way finish, so the write it is part of completes; the
clean-up then closes the file.  After each end: the expected status,
fsck.fat accepts the card and the inner volume, and the file holds whole
appends, in order, up to at least the last count the program reported.

Usage: end_during_python_device_writes_test.py --brasswick EXE --bk-flash EXE
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402

MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1")
INNER_BLOCKS = 2048

PROGRAM = b"""\
import board, os, sdcardio, storage
from microcontroller import pin
from file_block_device import FileBlockDevice
try:
    os.mkdir("/img")
except OSError:
    pass
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
image = open("/sd/img.bin", "r+b")
storage.mount(storage.VfsFat(FileBlockDevice(image, %d)), "/img")
f = open("/img/log.txt", "w")
print("APPENDING")
n = 0
while True:
    f.write("append %%06d ........................................\\n" %% n)
    n += 1
    if n %% 1000 == 0:
        f.close()
        f = open("/img/log.txt", "w")
    if n %% 50 == 0:
        print("written", n)
""" % INNER_BLOCKS

LINE = re.compile(rb"append (\d{6}) \.{40}\n")

# (name, the end: a signal or None for the time limit, status)
CASES = (
    ("SIGTERM", signal.SIGTERM, 128 + signal.SIGTERM),
    ("SIGHUP", signal.SIGHUP, 128 + signal.SIGHUP),
    ("time limit", None, 0),
)
MOMENTS = 10


def fsck(path, what, name):
    r = subprocess.run(["fsck.fat", "-n", path], capture_output=True, text=True)
    assert r.returncode == 0 and "Reclaimed" not in r.stdout, "%s: fsck.fat of %s:\n%s" % (name, what, r.stdout)


def check_lines(data, name, reported):
    """The file holds whole appends, in order from a multiple of 1000 (where
    the program starts it again), up to at least the last count reported."""
    lines = data.split(b"\n")[:-1]
    assert data.endswith(b"\n") or not data, "%s: the file ends in a part append: %r" % (name, data[-60:])
    if not lines:
        # Empty only when started again after the last count reported (the
        # count is reported every 50 appends, after the start).
        assert reported % 1000 in (0, 950), "%s: the file is empty, %d appends reported written" % (name, reported)
        return
    first = int(lines[0][7:13]) if LINE.fullmatch(lines[0] + b"\n") else -1
    assert first % 1000 == 0, "%s: the file starts with %r" % (name, lines[0])
    for i, line in enumerate(lines):
        assert LINE.fullmatch(line + b"\n") and int(line[7:13]) == first + i, "%s: line %d is %r" % (name, i, line)
    assert first + len(lines) >= reported, "%s: appends up to %d kept, %d reported written" % (
        name, first + len(lines), reported)


def check_volumes(tmp, card, name, reported):
    fsck(card, "the card", name)
    inner = os.path.join(tmp, "inner.img")
    subprocess.run(["mcopy", "-o", "-i", card, "::img.bin", inner], check=True, env=MTOOLS)
    fsck(inner, "the inner volume", name)
    got = subprocess.run(["mtype", "-i", inner, "::log.txt"], capture_output=True, env=MTOOLS)
    assert got.returncode == 0, "%s: no log.txt on the inner volume" % name
    check_lines(got.stdout, name, reported)


def fresh_card(tmp):
    """A new empty FAT card image in tmp."""
    card = os.path.join(tmp, "card.img")
    if os.path.exists(card):
        os.remove(card)
    subprocess.run(["mkfs.fat", "-C", card, "8192"], check=True, capture_output=True)
    return card


def end_at(args, tmp, image, card, name, signo, status, moment):
    """Runs the board with the card until the program says APPENDING, then
    ends it at the given moment: the last append count it reported."""
    extra = ["--sd-card=" + card]
    if signo is None:
        extra.append("-stop_at=%.2f" % (4 + moment * 0.37))
    proc = bh.start_console_board(args.brasswick, image, tmp, extra)
    try:
        bh.read_console_until(proc, b"APPENDING\r\n", name)
        if signo is not None:
            time.sleep(0.05 + moment * 0.13)
            proc.send_signal(signo)
        out, _ = bh.ends_with(proc, name, status)
    finally:
        bh.kill_board(proc)
    return max((int(n) for n in re.findall(rb"written (\d+)", out)), default=0)


def run_end(args, tmp, image, name, signo, status, moment):
    card = fresh_card(tmp)
    inner = os.path.join(tmp, "inner.img")
    if os.path.exists(inner):
        os.remove(inner)
    subprocess.run(["mkfs.fat", "-C", inner, str(INNER_BLOCKS // 2)], check=True, capture_output=True)
    subprocess.run(["mcopy", "-i", card, inner, "::img.bin"], check=True, env=MTOOLS)
    reported = end_at(args, tmp, image, card, name, signo, status, moment)
    check_volumes(tmp, card, name, reported)


def run_cases(files, run_end):
    """Each end at each moment, on a board whose drive holds `files`:
    run_end(args, tmp, image, name, signo, status, moment) checks one."""
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="end-writes-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, files)
        for case, signo, status in CASES:
            for moment in range(MOMENTS):
                run_end(args, tmp, image, "%s at moment %d" % (case, moment), signo, status, moment)
            print("%s: as expected" % case)
    return 0


def main():
    with open(os.path.join(os.path.dirname(HERE), "lib", "file_block_device.py"), "rb") as f:
        device = f.read()
    return run_cases({"/code.py": PROGRAM, "/lib/file_block_device.py": device}, run_end)


if __name__ == "__main__":
    sys.exit(main())

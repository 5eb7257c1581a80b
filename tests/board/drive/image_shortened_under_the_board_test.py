#!/usr/bin/env python3
"""Another program shortens the flash image while the board runs (`cp` and
`>` truncate first), copies another image over it whole, or puts another
image in its place by a rename (`mv`): the board's next touch of the drive,
a read or a write, ends it with one line naming the file and status 1,
through the clean end, also where the host has no file watch left for it
(inotify's instances used up: then only a shorter or unnamed file shows):
the SD card's open file is closed whole (fsck.fat finds nothing on the
card), the trace is closed, and nothing else is written to the image (its
new, shorter content stays as the other program left it).

Usage: image_shortened_under_the_board_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

ON_CARD = b"c" * 3000

# Mounts the card, leaves a file on it open with what it wrote, waits for a
# line, then touches the drive as the row says; afterwards it would spin.
PROGRAM = """\
import board, os, sdcardio, storage
from microcontroller import pin
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
card = open("/sd/log.txt", "w")
card.write("c" * 3000)
print("ready")
input()
try:
    %s
    print("touched")
except OSError as e:
    print("OSError", e)
while True:
    pass
"""

# (row, what the program does to the drive, the size the image is cut to;
# COPIED: another image is copied over it as `cp` does, emptied then written;
# MOVED: another image is renamed into its place)
COPIED = -1
MOVED = -2
ROWS = (
    ("a write into an emptied image", "open('/new.txt', 'w').write('x' * 5000)", 0),
    ("a read past the new end", "open('/big.bin', 'rb').read()", 4096),
    ("a write into a halved image", "open('/new.txt', 'w').write('x' * 5000)", 1 << 20),
    ("a write into an image copied over", "open('/new.txt', 'w').write('x' * 5000)", COPIED),
    ("a read of an image copied over", "open('/big.bin', 'rb').read()", COPIED),
    ("a write after another image took its name", "open('/new.txt', 'w').write('x' * 5000)", MOVED),
)


def card_file(card):
    got = subprocess.run(["mtype", "-i", card, "::/log.txt"], capture_output=True,
                         env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    return got.stdout if got.returncode == 0 else None


def run_row(args, tmp, n, row, touch, size, watched=True):
    image = os.path.join(tmp, "flash%d.bin" % n)
    card = image + ".sd"
    trace = image + ".trace"
    bh.make_image(args.bk_flash, image, {"/code.py": (PROGRAM % touch).encode(),
                                         "/big.bin": os.urandom(300000)})
    subprocess.run(["mkfs.fat", "-C", card, "1024"], check=True, capture_output=True)
    other = image + ".other"
    if size in (COPIED, MOVED):
        bh.make_image(args.bk_flash, other, {"/code.py": b"print('other')\n", "/kept.bin": os.urandom(100000)})
    board_args = ["--sd-card=" + card, "-trace-file=" + trace]
    if watched:
        proc = bh.start_console_board(args.brasswick, image, tmp, board_args)
    else:
        cmd = bh.WITHOUT_WATCH + [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt"]
        proc = subprocess.Popen(cmd + board_args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=tmp, env=bh.ENV)
    try:
        bh.read_console_until(proc, b"ready", row)
        if size == COPIED:
            subprocess.run(["cp", other, image], check=True)
        elif size == MOVED:
            os.rename(other, image)
        else:
            with open(image, "r+b") as f:
                f.truncate(size)
        left = open(image, "rb").read()
        proc.stdin.write(b"\r\n")
        proc.stdin.flush()
        out, err = bh.ends_with(proc, row, 1)
    finally:
        bh.kill_board(proc)
    err = err.decode(errors="replace")
    if size in (COPIED, MOVED):
        expected = ("brasswick: the flash image %s was %s by another program; "
                    "ending the board, nothing more is written to it" % (
                        image, "changed" if size == COPIED else "removed or replaced"))
    else:
        expected = ("brasswick: the flash image %s was shortened by another program (%d bytes, expected 2097152); "
                    "ending the board, nothing more is written to it" % (image, size))
    said = [line for line in err.splitlines() if line.startswith("brasswick:") or "fail" in line]
    assert said == [expected], "%s: standard error:\n%s" % (row, err)
    assert b"touched" not in out, "%s: the program read or wrote a drive that is gone:\n%r" % (row, out)
    assert open(image, "rb").read() == left, "%s: the board wrote into the shortened image" % row
    got = card_file(card)
    assert got == ON_CARD, "%s: the card's /log.txt holds %r bytes" % (row, None if got is None else len(got))
    fsck = subprocess.run(["fsck.fat", "-n", card], capture_output=True, text=True)
    assert fsck.returncode == 0 and "Reclaimed" not in fsck.stdout, "%s: fsck.fat -n on the card:\n%s" % (
        row, fsck.stdout)
    with open(trace, "rb") as f:
        bh.trace_tracks(f.read())


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="shortened-image-") as tmp:
        for n, (row, touch, size) in enumerate(ROWS):
            run_row(args, tmp, n, row, touch, size)
            print("%s: one line, status 1, the card's file whole" % row)
        if not bh.watch_can_be_taken_away():
            print("skipped without a watch: no user namespace here")
            return 0
        for n, (row, touch, size) in enumerate(ROWS):
            if size != COPIED:
                run_row(args, tmp, len(ROWS) + n, row + " (no watch)", touch, size, watched=False)
                print("%s (no watch): one line, status 1, the card's file whole" % row)
    return 0


if __name__ == "__main__":
    sys.exit(main())

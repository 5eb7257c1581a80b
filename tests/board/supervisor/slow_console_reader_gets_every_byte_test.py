#!/usr/bin/env python3
"""A console reader that is slow but still reading gets, after the board's
end, every byte the program printed before it: the console's standard
output is a pipe the test stops reading while the program prints numbered
lines, the board is ended (SIGTERM), and the reader then drains it slowly
(1 KiB every 50 ms), after a pause (a second, then all at once), or in
a trickle (512 bytes every half second: a pipe has room again only once a
whole page of it is read, seconds apart, though the reader reads).  A
reader that crawls (16 bytes every half second) is given up once the board
has found no room for 20 s, and the board still ends cleanly.  The
lines must run on whole and in order up to the last the program began;
the board ends cleanly with 143.  (A reader that stops for good is the end
bound's table: the board still ends within its bound.)

Usage: slow_console_reader_gets_every_byte_test.py --brasswick EXE --bk-flash EXE
"""
import os
import re
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

WIDTH = 200
PROGRAM = b"""\
print("READY")
i = 0
while True:
    print("%06d" % i + "y" * WIDTH)
    i += 1
""".replace(b"WIDTH", str(WIDTH).encode())
LINE = re.compile(rb"(\d{6})(y*)\r\n")


def slow(fd, proc):
    """1 KiB every 50 ms."""
    out = b""
    while True:
        time.sleep(0.05)
        chunk = os.read(fd, 1024)
        if not chunk:
            return out
        out += chunk


def late(fd, proc=None, wait=1.0):
    """Nothing for a second, then all of it."""
    time.sleep(wait)
    out = b""
    while True:
        chunk = os.read(fd, 65536)
        if not chunk:
            return out
        out += chunk


def trickle(fd, proc, piece=512):
    """512 bytes every half second until the board is gone, which must be
    within 60 s (the board gives a reader that leaves it no room 20 s, and
    its clean end after that may be slow on a loaded host), then the rest."""
    out = b""
    give_up = time.monotonic() + 60
    while proc.poll() is None:
        assert time.monotonic() < give_up, "a reader of %d bytes a half second held the end 60 s" % piece
        time.sleep(0.5)
        out += os.read(fd, piece)
    return out + late(fd, wait=0)


def crawl(fd, proc):
    """16 bytes every half second: a page of the pipe in two minutes."""
    return trickle(fd, proc, 16)


# Each reader, and whether it gets every byte: a crawling reader leaves the
# board no room for 20 s and is given up, the board's end still clean.
READERS = {"slow": (slow, True), "late": (late, True), "trickle": (trickle, True), "crawl": (crawl, False)}


def check_lines(name, console):
    start = console.index(b"READY\r\n") + len(b"READY\r\n")
    lines = console[start:].split(b"\r\n")
    # The last piece is what follows the program's last line (the end's
    # own text, if any): only whole lines come before it.
    numbers = []
    for line in lines[:-1]:
        m = LINE.fullmatch(line + b"\r\n")
        if m is None:
            break
        assert len(m.group(2)) == WIDTH, "%s: line %s is cut: %r" % (name, m.group(1), line[-40:])
        numbers.append(int(m.group(1)))
    assert numbers == list(range(len(numbers))), "%s: lines out of order or missing" % name
    rest = b"\r\n".join(lines[len(numbers):])
    assert not re.match(rb"\d{6}y", rest), "%s: the last line is cut after %d lines: %r" % (
        name, len(numbers), rest[:60] + b"..." + rest[-40:])
    return len(numbers)


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="slow-reader-") as tmp:
        for name, (reader, whole) in READERS.items():
            image = os.path.join(tmp, name + ".bin")
            bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
            proc = bh.start_console_board(args.brasswick, image, tmp, ["--display_headless"])
            try:
                console = bh.read_console_until(proc, b"READY\r\n", name)
                # The reader stops: the pipe fills and the board waits on it.
                bh.wait_for(proc, lambda: bh.pipe_filled(proc.stdout.fileno()), name, "the console's pipe filling")
                proc.send_signal(signal.SIGTERM)
                console += reader(proc.stdout.fileno(), proc)
                err = bh.ends_with(proc, name, 143)[1].decode(errors="replace")
            finally:
                bh.kill_board(proc)
            assert "power cut" not in err, "%s: the clean end did not finish:\n%s" % (name, err[-800:])
            if whole:
                count = check_lines(name, console)
                print("%s reader: %d whole lines, none cut" % (name, count))
            else:
                print("%s reader: given up, the end clean" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())

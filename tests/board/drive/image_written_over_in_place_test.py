#!/usr/bin/env python3
"""Another program writes another image over the running board's flash
image in place (same size, as `dd conv=notrunc` does): whichever drive call
meets the change first ends the board with one line naming the file and
status 1, never an OSError to the program and never a board left waiting
with no line: a program's open, read, write, flush, close, listdir, stat,
mkdir, remove and rename, the supervisor's reads at the next run after a
reload, the web file API's GET and PUT, and the auto-reload an upload
starts.  Nothing more is written to the image: it holds what the other
program wrote.

The calls that read or write blocks the other image changed meet it also
where the host has no file watch to report it (inotify's instances used
up): the board reads only what it wrote, and a block whose bytes in the
file are not those is the change.

Usage: image_written_over_in_place_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "web_workflow"))
sys.path.insert(0, HERE)
import image_shortened_under_the_board_test as shortened  # noqa: E402
import web_board as wb  # noqa: E402

# Opens what the row's call needs, says so, waits for a line, then makes the
# call; afterwards it waits for ever.
PROGRAM = """\
import os, supervisor, time
reading = open("/big.bin", "rb")
writing = open("/log.txt", "w")
writing.write("w" * 100)
print("ready")
input()
try:
    %s
    print("touched")
except OSError as e:
    print("OSError", e)
while True:
    time.sleep(0.1)
"""
CONSOLE, GET, PUT, AUTORELOAD = "console", "web GET", "web PUT", "auto-reload"
# (row, the program's call, who meets the change, whether the call reads or
# writes blocks the other image changed: checked without a watch too)
ROWS = (
    ("open", "open('/data.txt').close()", CONSOLE, False),
    ("read", "reading.read()", CONSOLE, True),
    ("write", "writing.write('x' * 20000)", CONSOLE, True),
    ("flush", "writing.flush()", CONSOLE, False),
    ("close", "writing.close()", CONSOLE, False),
    ("listdir", "os.listdir('/')", CONSOLE, False),
    ("stat", "os.stat('/data.txt')", CONSOLE, False),
    ("mkdir", "os.mkdir('/new')", CONSOLE, False),
    ("remove", "os.remove('/data.txt')", CONSOLE, False),
    ("rename", "os.rename('/data.txt', '/renamed.txt')", CONSOLE, False),
    ("the supervisor's reads after a reload", "supervisor.reload()", CONSOLE, True),
    ("the web file API's GET", "pass", GET, False),
    ("the web file API's PUT", "pass", PUT, False),
    ("the auto-reload after an upload", "pass", AUTORELOAD, False),
)


def other_image(bk_flash, path):
    """Another drive, its clusters filled with other bytes."""
    wb.bh.make_image(bk_flash, path, {"/code.py": b"print('other')\n", "/fill.bin": os.urandom(1500000)})
    with open(path, "rb") as f:
        return f.read()


def without_watch_wrapper(tmp, brasswick):
    """A command that runs the board with no inotify instance to be had."""
    path = os.path.join(tmp, "without-watch")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nexec %s %s \"$@\"\n" % (" ".join("'%s'" % a for a in shortened.WITHOUT_WATCH),
                                                    os.path.abspath(brasswick)))
    os.chmod(path, 0o755)
    return path


def run_row(args, tmp, other, row, call, who, watched):
    case = row + ("" if watched else " (no watch)")
    files = {"/code.py": (PROGRAM % call).encode(), "/data.txt": b"data\n", "/big.bin": os.urandom(300000)}
    brasswick = args.brasswick if watched else without_watch_wrapper(tmp, args.brasswick)
    with wb.WebBoard(brasswick, args.bk_flash, files) as board:
        board.wait_console(b"ready")
        if who != CONSOLE:
            board.wait_listening()
        if who == AUTORELOAD:
            status = board.curl("/fs/up.txt", "-X", "PUT", "--data-binary", "up")[0]
            wb.check(status == 201, "%s: the upload was answered %d" % (case, status))
        with open(board.image, "r+b") as f:
            f.write(other)
        if who == CONSOLE:
            board.send_console(b"\r\n")
        elif who in (GET, PUT):
            options = ["-X", "PUT", "--data-binary", "new"] if who == PUT else []
            subprocess.run(["curl", "-s", "--max-time", "30", "-u", ":" + board.password] + options +
                           [board.url("/fs/data.txt")], capture_output=True)
        try:
            code = board.proc.wait(60)
        except subprocess.TimeoutExpired:
            raise AssertionError("%s: the board ran on: %r" % (case, board.transcript()[-600:]))
        time.sleep(0.1)
        console = board.transcript()
        errors = board.errors.decode(errors="replace")
        wb.check(code == 1, "%s: exit status %d: %r" % (case, code, console[-600:]))
        expected = ("brasswick: the flash image %s was changed by another program; "
                    "ending the board, nothing more is written to it" % board.image)
        said = [line for line in errors.splitlines() if line.startswith("brasswick:") or "fail" in line]
        wb.check(said == [expected], "%s: standard error:\n%s" % (case, errors))
        after = console[console.find(b"ready"):]
        for word in (b"touched", b"OSError", b"Traceback"):
            wb.check(word not in after, "%s: the program saw %r:\n%r" % (case, word, after[-600:]))
        with open(board.image, "rb") as f:
            wb.check(f.read() == other, "%s: the board wrote into the other program's image" % case)
    print("%s: one line, status 1, the other program's image kept" % case)


def main():
    args = wb.bh.script_args()
    with tempfile.TemporaryDirectory(prefix="written-over-") as tmp:
        other = other_image(args.bk_flash, os.path.join(tmp, "other.bin"))
        cases = [(row, call, who, True) for row, call, who, _ in ROWS]
        if shortened.watch_can_be_taken_away():
            cases += [(row, call, who, False) for row, call, who, blocks in ROWS if blocks]
        else:
            print("skipped without a watch: no user namespace here")
        for row, call, who, watched in wb.bh.rows(args, cases):
            run_row(args, tmp, other, row, call, who, watched)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Another program writes another image over the running board's flash
image in place (same size, as `dd conv=notrunc` does): whichever drive call
meets the change first ends the board with one line naming the file and
status 1, never an OSError to the program and never a board left waiting
with no line: a program's open, read, write, flush, close, listdir, stat,
mkdir, remove and rename, the supervisor's reads at the next run after a
reload, the web file API's GET and PUT, the auto-reload an upload
starts, the reads of a sound playing from the drive on its output's
thread, and microcontroller.nvm, which the image also holds.  Nothing more is written to the image: it holds what the other
program wrote.  The files the program held open there close at the end
without a word on the console.

The board reads its drive as it left it, never what the other program wrote
(a volume half the other image's would fail a call with EIO), and the
watch's news of the change ends the board at its next drive use, also one
the drive's caches would serve.

Usage: image_written_over_in_place_test.py --brasswick EXE --bk-flash EXE
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "web_workflow"))
import web_board as wb  # noqa: E402

# Opens what the row's call needs (HOLDS), says so, waits for a line, then
# makes the call; afterwards it waits for ever.
HOLDS = """\
reading = open("/big.bin", "rb")
writing = open("/log.txt", "w")
writing.write("w" * 100)
"""
PROGRAM = """\
import microcontroller, os, supervisor, time
%s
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
CONSOLE, GET, PUT, AUTORELOAD, SOUND = "console", "web GET", "web PUT", "auto-reload", "sound"
# A call from the console with no file open on the drive, so that nothing
# else (the drive's flush of a file written) meets the change first.
ALONE = "console, no file open"
# A sound that plays from the drive in a loop before the program says it is
# ready: its reads on the output's thread meet the change, the program's
# thread waiting for its line.
PLAYS = """\
import audiocore, board, displayio
displayio.release_displays()
output = board.I2SOUT()
output.play(audiocore.WaveFile(open("/s.wav", "rb"), bytearray(512)), loop=True)
"""
# (row, the program's call, who meets the change)
ROWS = (
    ("open", "open('/data.txt').close()", CONSOLE),
    ("read", "reading.read()", CONSOLE),
    ("write", "writing.write('x' * 20000)", CONSOLE),
    ("flush", "writing.flush()", CONSOLE),
    ("close", "writing.close()", CONSOLE),
    ("listdir", "os.listdir('/')", CONSOLE),
    ("stat", "os.stat('/data.txt')", CONSOLE),
    ("mkdir", "os.mkdir('/new')", CONSOLE),
    ("remove", "os.remove('/data.txt')", CONSOLE),
    ("rename", "os.rename('/data.txt', '/renamed.txt')", CONSOLE),
    ("the supervisor's reads after a reload", "supervisor.reload()", CONSOLE),
    ("the web file API's GET", "pass", GET),
    ("the web file API's PUT", "pass", PUT),
    ("the auto-reload after an upload", "pass", AUTORELOAD),
    ("the sound output's reads", "pass", SOUND),
    # Not the drive's, but in the same image.
    ("microcontroller.nvm read", "microcontroller.nvm[0:4]", ALONE),
    ("microcontroller.nvm write", "microcontroller.nvm[0] = 1", ALONE),
)


def other_image(bk_flash, path):
    """Another drive, its clusters filled with other bytes."""
    wb.bh.make_image(bk_flash, path, {"/code.py": b"print('other')\n", "/fill.bin": os.urandom(1500000)})
    with open(path, "rb") as f:
        return f.read()


def wav(frames):
    data = bytes(2 * frames)
    fmt = struct.pack("<HHIIHH", 1, 1, 16000, 32000, 2, 16)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data" +
            struct.pack("<I", len(data)) + data)


def run_row(args, other, row, call, who):
    case = row
    program = (PLAYS if who == SOUND else "") + PROGRAM % ("" if who == ALONE else HOLDS, call)
    files = {"/code.py": program.encode(), "/data.txt": b"data\n", "/big.bin": os.urandom(300000), "/s.wav": wav(800)}
    options = ["--i2s_earless"] if who == SOUND else []
    with wb.WebBoard(args.brasswick, args.bk_flash, files, args=options) as board:
        board.wait_console(b"ready")
        if who != CONSOLE:
            board.wait_listening()
        if who == AUTORELOAD:
            status = board.curl("/fs/up.txt", "-X", "PUT", "--data-binary", "up")[0]
            wb.check(status == 201, "%s: the upload was answered %d" % (case, status))
        with open(board.image, "r+b") as f:
            f.write(other)
        if who in (CONSOLE, ALONE):
            board.send_console(b"\r\n")
        elif who in (GET, PUT):
            options = ["-X", "PUT", "--data-binary", "new"] if who == PUT else []
            subprocess.run(["curl", "-s", "--max-time", "30", "-u", ":" + board.password] + options +
                           [board.url("/fs/data.txt")], capture_output=True)
        code = board.end_status()
        board.read_to_the_end()
        console = board.transcript()
        errors = board.errors.decode(errors="replace")
        wb.check(code == 1, "%s: exit status %d: %r" % (case, code, console[-600:]))
        expected = ("brasswick: the flash image %s was changed by another program; "
                    "ending the board, nothing more is written to it" % board.image)
        said = [line for line in errors.splitlines() if line.startswith("brasswick:") or "fail" in line]
        wb.check(said == [expected], "%s: standard error:\n%s" % (case, errors))
        wb.check(errors.split(expected, 1)[-1].strip() == "", "%s: more after the line:\n%s" % (case, errors))
        after = console[console.find(b"ready"):]
        # Nor does the clean-up's close of a file the program held there
        # (the stop that ended it is no error of the close's).
        for word in (b"touched", b"Error", b"Exception", b"Traceback"):
            wb.check(word not in after, "%s: the program saw %r:\n%r" % (case, word, after[-600:]))
        with open(board.image, "rb") as f:
            wb.check(f.read() == other, "%s: the board wrote into the other program's image" % case)
    print("%s: one line, status 1, the other program's image kept" % case)


def main():
    args = wb.bh.script_args()
    with tempfile.TemporaryDirectory(prefix="written-over-") as tmp:
        other = other_image(args.bk_flash, os.path.join(tmp, "other.bin"))
        for row, call, who in wb.bh.rows(args, ROWS):
            run_row(args, other, row, call, who)
    return 0


if __name__ == "__main__":
    sys.exit(main())

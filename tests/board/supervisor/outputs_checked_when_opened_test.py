#!/usr/bin/env python3
"""Every name the board writes is checked as it is opened, also names it
makes while it runs: a capture's temporary NAME.part and its final name,
made from the pattern, and an output opened by the program (the I2S
capture).  Put in place while the board runs:

- a symbolic link to the flash image, a FIFO or a file with other names (a
  hard link of the SD card image) where the capture's temporary goes: that
  capture is dropped with one line; nothing is followed, waited on or
  written;
- a hard link of the flash image under the capture's final name: the name
  is not replaced, the flash image keeps its name;
- a symbolic link (to the flash image or to any other file) or a FIFO no
  program reads under the I2S capture's name: that output is dropped with
  one line, never followed or waited on; a link given at start is followed,
  but not a new link made in its place (which the file system may give the
  same inode number).

A file another board holds (its flash or SD card image, locked as a board
locks them) as an output given at start (the trace), as the capture's
name, or as a leftover under the capture's temporary name: one line each,
never cut, written, removed or replaced.

Each time the board runs on and ends cleanly on SIGTERM (143), and the
flash image, the SD card image and the retained-memory file keep every
byte under their names.  At start, the temporary name and a `%d` in a
folder of the pattern are checked as the capture's own name is; a numbered
folder that reaches the flash image's folder through a link is caught as
the capture is put in place.

Usage: outputs_checked_when_opened_test.py --brasswick EXE --bk-flash EXE
"""
import fcntl
import hashlib
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools")

# Shows a rectangle (so every capture has a frame), then plays a sound once
# a line arrives, and waits.
PROGRAM = """\
import array, audiocore, board, displayio, time
g = displayio.Group()
p = displayio.Palette(1)
p[0] = 0xFFFFFF
g.append(displayio.TileGrid(displayio.Bitmap(20, 20, 1), pixel_shader=p))
board.DISPLAY.root_group = g
print("ready")
input()
board.I2SOUT().play(audiocore.RawSample(array.array('h', [0] * 64)))
print("played")
while True:
    time.sleep(0.05)
"""


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def put(path, make):
    """Puts what `make` makes at `path`: a name of the board's own (the
    capture) is replaced in one rename; a temporary is made where none is
    (False: the board's own temporary stands there now, try again), so that
    the board never renames the test's thing into the capture's place."""
    if not path.endswith(".part"):
        aside = path + ".aside"
        make(aside)
        os.rename(aside, path)
        return True
    try:
        make(path)
    except FileExistsError:
        return False
    return True


class Board:
    """A board paced in real time (the captures come every 100 ms of host
    time), its standard error read as it comes."""

    def __init__(self, args, tmp, files, extra):
        cmd = [os.path.abspath(args.brasswick), "-flash=" + files["flash"], "-uart_stdinout", "--display_headless",
               "--i2s_earless", "--sd-card=" + files["card"], "--retained-memory=" + files["retained"]] + extra
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     cwd=tmp, env=bh.ENV)
        self.err = b""

    def wait_for(self, test, name, again=None):
        """Reads standard error until test(lines) holds, calling again()
        every 2 s meanwhile."""
        next_try = [time.monotonic() + 2]

        def holds():
            # All there is: after the board's end, this is the last look.
            while select.select([self.proc.stderr], [], [], 0)[0]:
                chunk = os.read(self.proc.stderr.fileno(), 65536)
                if not chunk:
                    break
                self.err += chunk
            if again is not None and time.monotonic() >= next_try[0]:
                again()
                next_try[0] = time.monotonic() + 2
            return test(self.err.decode(errors="replace").splitlines())
        bh.wait_for(self.proc, holds, name, "the line on standard error", every=0.2,
                    shown=lambda: self.err.decode(errors="replace")[-2000:])


def files_in(tmp, n):
    files = {"flash": os.path.join(tmp, "flash%d.bin" % n), "card": os.path.join(tmp, "card%d.img" % n),
             "retained": os.path.join(tmp, "retained%d.bin" % n)}
    return files


def prepare(args, tmp, n):
    files = files_in(tmp, n)
    bh.make_image(args.bk_flash, files["flash"], {"/code.py": PROGRAM.encode()})
    subprocess.run(["mkfs.fat", "-C", files["card"], "1024"], check=True, capture_output=True)
    with open(files["retained"], "wb") as f:
        f.write(b"\0" * 8)
    # A first run writes /boot_out.txt: later ones leave the drive as it is.
    bh.run_board(args.brasswick, files["flash"], ["-stop_at=4"], cwd=tmp)
    return files


def trace(tmp):
    path = os.path.join(tmp, "captures.trace")
    lines = ["%dms capture" % t for t in range(2500, 300000, 100)]
    subprocess.run([sys.executable, os.path.join(TOOLS, "inputtrace.py"), "-", path],
                   input="\n".join(lines).encode(), check=True)
    return path


# Rows over the capture: (row, the name replaced, what replaces it, the line).
CAPTURE_ROWS = (
    ("a symbolic link to the flash image as the temporary", "shot.png.part",
     lambda f: (lambda p: os.symlink(f["flash"], p)),
     "-display_capture_png={t}/shot.png.part: a symbolic link is in the way; it is not written"),
    ("a FIFO as the temporary", "shot.png.part", lambda f: os.mkfifo,
     "-display_capture_png={t}/shot.png.part: a FIFO is in the way; it is not written"),
    ("a hard link of the SD card image as the temporary", "shot.png.part",
     lambda f: (lambda p: os.link(f["card"], p)),
     "-display_capture_png={t}/shot.png.part: a file with other names is in the way; it is not written"),
    ("a hard link of the flash image as the capture's name", "shot.png",
     lambda f: (lambda p: os.link(f["flash"], p)),
     "-display_capture_png={t}/shot.png names the file of -flash={flash}, which the board holds; it is not written"),
)


def capture_row(args, tmp, n, row, name, replacement, line):
    files = prepare(args, tmp, n)
    before = {k: digest(v) for k, v in files.items()}
    inodes = {k: os.stat(v).st_ino for k, v in files.items()}
    target = os.path.join(tmp, name)
    expected = line.format(t=tmp, **files)
    board = Board(args, tmp, files, ["--input-trace=" + trace(tmp), "-display_capture_png=" + tmp + "/shot.png"])
    try:
        bh.wait_for(board.proc, lambda: os.path.exists(os.path.join(tmp, "shot.png")), row, "a capture")

        def place():
            if not os.path.lexists(target) or os.lstat(target).st_ino not in inodes.values() and name == "shot.png":
                return put(target, replacement(files))
            return True

        while not place():
            time.sleep(0.01)
        board.wait_for(lambda lines: expected in lines, row, again=place)
        bh.sigterm_ends_cleanly(board.proc, row)
        said = [e for e in board.err.decode(errors="replace").splitlines() if "is not written" in e
                or e.startswith(("brasswick:", "-"))]
        assert set(said) == {expected}, "%s: standard error:\n%s" % (row, "\n".join(said))
    finally:
        bh.kill_board(board.proc)
    assert {k: digest(v) for k, v in files.items()} == before, "%s: a file the board holds changed" % row
    assert {k: os.stat(v).st_ino for k, v in files.items()} == inodes, "%s: a file lost its name" % row
    for leftover in ("shot.png.part", "shot.png.aside"):
        if os.path.lexists(os.path.join(tmp, leftover)):
            os.unlink(os.path.join(tmp, leftover))
    os.unlink(os.path.join(tmp, "shot.png"))


# Rows over the I2S capture, opened when the program plays: (row, what
# takes its name while the board runs, the line; None: a link to notes.wav
# given at start, which is followed).  AFRESH: a link to given.wav is given
# at start, and a new one to notes.wav takes its place.
LINK_LINE = "-i2s_capture={w}: a symbolic link made since the start; it is not written"


def afresh(files):
    def replace(path):
        os.unlink(path)
        os.symlink("notes.wav", path)
    return replace


I2S_ROWS = (
    ("a symbolic link to the flash image as the I2S capture", lambda f: (lambda p: os.symlink(f["flash"], p)),
     LINK_LINE),
    ("a symbolic link to another file as the I2S capture", lambda f: (lambda p: os.symlink("notes.wav", p)),
     LINK_LINE),
    ("a FIFO no program reads as the I2S capture", lambda f: os.mkfifo,
     "-i2s_capture={w}: cannot open it: a FIFO no program reads"),
    ("a symbolic link given at start as the I2S capture", None, None),
    ("a new symbolic link in place of the one given at start", afresh, LINK_LINE),
)


def i2s_capture_row(args, tmp, n, row, replacement, line):
    files = prepare(args, tmp, n)
    before = {k: digest(v) for k, v in files.items()}
    wav = os.path.join(tmp, "sound.wav")
    notes = os.path.join(tmp, "notes.wav")
    with open(notes, "wb") as f:
        f.write(b"my notes")
    if replacement is None:
        os.symlink("notes.wav", wav)
    elif replacement is afresh:
        os.symlink("given.wav", wav)
    board = Board(args, tmp, files, ["-no-rt", "--i2s_capture=" + wav])
    try:
        bh.read_console_until(board.proc, b"ready", row)
        if replacement is not None:
            replacement(files)(wav)
        board.proc.stdin.write(b"\r\n")
        board.proc.stdin.flush()
        bh.read_console_until(board.proc, b"played", row)
        if line is not None:
            board.wait_for(lambda lines: line.format(w=wav) in lines, row)
        bh.sigterm_ends_cleanly(board.proc, row)
    finally:
        bh.kill_board(board.proc)
    assert {k: digest(v) for k, v in files.items()} == before, "%s: a file the board holds changed" % row
    with open(notes, "rb") as f:
        got = f.read()
    assert got.startswith(b"RIFF") if replacement is None else got == b"my notes", "%s: notes.wav holds %r" % (
        row, got[:16])


def at_start(args, tmp):
    """The temporary name, and a pattern whose folder holds the %d."""
    files = prepare(args, tmp, 99)
    os.mkdir(os.path.join(tmp, "cap1"))
    in_folder = os.path.join(tmp, "cap1", "flash.bin")
    os.rename(files["flash"], in_folder)
    rows = (
        ("the temporary names the retained-memory file",
         ["-flash=" + in_folder, "--retained-memory=%s/shot.png.part" % tmp, "-display_capture_png=shot.png"],
         "-display_capture_png=shot.png.part names the file of -retained-memory=%s/shot.png.part, which the board "
         "holds" % tmp),
        ("a numbered folder reaches the flash image", ["-flash=cap1/flash.bin", "-display_capture_png=cap%d/flash.bin"],
         "-display_capture_png=cap%d/flash.bin names the file of -flash=cap1/flash.bin, which the board holds"),
        ("a numbered folder reaches the flash image, given from the root",
         ["-flash=" + in_folder, "-display_capture_png=./cap%d/flash.bin"],
         "-display_capture_png=./cap%%d/flash.bin names the file of -flash=%s, which the board holds" % in_folder),
    )
    # Every other file the board reads or holds, reached by the temporary
    # through a hard link.
    with open(os.path.join(tmp, "input.trace"), "wb") as f:
        f.write(b"\0" * 64)
    rows += tuple(
        ("the temporary reaches -%s" % option,
         ["-flash=" + in_folder, "-%s=%s" % (option, path), "-display_capture_png=%s.png" % option],
         "-display_capture_png=%s.png.part names the file of -%s=%s, which the board %s" % (option, option, path, verb))
        for option, path, verb in (("flash", in_folder, "holds"), ("sd-card", files["card"], "holds"),
                                   ("input-trace", os.path.join(tmp, "input.trace"), "reads")))
    os.link(in_folder, os.path.join(tmp, "flash.png.part"))
    os.link(files["card"], os.path.join(tmp, "sd-card.png.part"))
    os.link(os.path.join(tmp, "input.trace"), os.path.join(tmp, "input-trace.png.part"))
    os.rename(files["retained"], os.path.join(tmp, "shot.png.part"))
    before = digest(in_folder)
    for row, extra, line in rows:
        listing = sorted(os.listdir(tmp))
        cmd = [os.path.abspath(args.brasswick), "-uart_stdinout", "-no-rt", "--display_headless", "-stop_at=3"] + extra
        proc = bh.run_to_end(cmd, text=True, cwd=tmp, env=bh.ENV)
        said = [e for e in proc.stderr.splitlines() if e.startswith("brasswick:")]
        assert proc.returncode == 1 and said == ["brasswick: %s; nothing was changed" % line], "%s: %d:\n%s" % (
            row, proc.returncode, proc.stderr)
        assert sorted(os.listdir(tmp)) == listing, "%s: files made" % row
        assert digest(in_folder) == before, "%s: the flash image changed" % row


def numbered_folder_linked(args, tmp):
    """A numbered folder that reaches the flash image's folder through a
    symbolic link, which the start's check (by the pattern's text) does not
    see: the capture that would replace the image's name is dropped."""
    row = "a numbered folder linked to the flash image's folder"
    files = prepare(args, tmp, 98)
    os.mkdir(os.path.join(tmp, "real"))
    os.mkdir(os.path.join(tmp, "cap0"))
    os.rename(files["flash"], os.path.join(tmp, "real", "flash.bin"))
    os.symlink("real", os.path.join(tmp, "cap1"))
    image = os.path.join(tmp, "real", "flash.bin")
    before, inode = digest(image), os.stat(image).st_ino
    path = os.path.join(tmp, "captures2.trace")
    subprocess.run([sys.executable, os.path.join(TOOLS, "inputtrace.py"), "-", path],
                   input=b"2500ms capture\n2600ms capture\n", check=True)
    cmd = [os.path.abspath(args.brasswick), "-uart_stdinout", "-no-rt", "--display_headless", "-stop_at=5",
           "-flash=real/flash.bin", "--input-trace=" + path, "-display_capture_png=cap%d/flash.bin"]
    proc = bh.run_to_end(cmd, text=True, cwd=tmp, env=bh.ENV)
    said = [e for e in proc.stderr.splitlines() if e.startswith(("brasswick:", "-"))]
    assert proc.returncode == 0 and said == [
        "-display_capture_png=cap1/flash.bin names the file of -flash=real/flash.bin, which the board holds; "
        "it is not written"], "%s: %d:\n%s" % (row, proc.returncode, proc.stderr)
    assert digest(image) == before and os.stat(image).st_ino == inode, "%s: the flash image was replaced" % row
    with open(os.path.join(tmp, "cap0", "flash.bin"), "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n", "%s: the first capture is no PNG" % row


def held_by_another_board(args, tmp):
    """Files another board holds, under the names of this board's outputs."""
    row = "files another board holds as outputs"
    files = prepare(args, tmp, 97)
    held = {name: os.path.join(tmp, name) for name in ("other.trace", "shot.png", "part.png.part")}
    for path in held.values():
        with open(path, "wb") as f:
            f.write(b"another board's image " * 100)
    before = {name: digest(path) for name, path in held.items()}
    path = os.path.join(tmp, "captures3.trace")
    subprocess.run([sys.executable, os.path.join(TOOLS, "inputtrace.py"), "-", path],
                   input=b"2500ms capture\n", check=True)
    holders = [open(p, "rb") for p in held.values()]
    # Held as a running board holds its image: locked, and leased, so that
    # an open without waiting is refused.  The lease is left to the kernel
    # to break (45 s), its signal ignored.
    signal.signal(signal.SIGIO, signal.SIG_IGN)
    try:
        for holder in holders:
            fcntl.flock(holder, fcntl.LOCK_EX)
            fcntl.fcntl(holder, fcntl.F_SETLEASE, fcntl.F_WRLCK)
        expected = set()
        for capture in ("shot.png", "part.png"):
            cmd = [os.path.abspath(args.brasswick), "-uart_stdinout", "-no-rt", "--display_headless", "-stop_at=4",
                   "-flash=" + files["flash"], "--input-trace=" + path, "-display_capture_png=" + capture,
                   "-trace-file=other.trace"]
            proc = bh.run_to_end(cmd, text=True, cwd=tmp, env=bh.ENV)
            said = {e for e in proc.stderr.splitlines() if e.startswith(("brasswick:", "-"))}
            name = capture if capture == "shot.png" else capture + ".part"
            expected = {"-trace-file=other.trace is in use by another board or by bk-flash; it is not written",
                        "-display_capture_png=%s is in use by another board or by bk-flash; it is not written" % name}
            assert proc.returncode == 0 and said == expected, "%s (%s): %d:\n%s" % (
                row, capture, proc.returncode, proc.stderr)
    finally:
        for holder in holders:
            holder.close()
    after = {name: digest(path) for name, path in held.items() if os.path.exists(path)}
    assert after == before, "%s: a held file changed or lost its name: %s" % (row, sorted(after))


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="outputs-opened-") as tmp:
        held_by_another_board(args, tmp)
        print("files another board holds as outputs: one line each, never written or replaced")
    with tempfile.TemporaryDirectory(prefix="outputs-opened-") as tmp:
        at_start(args, tmp)
        print("at start: the temporary name and numbered folders are checked")
    with tempfile.TemporaryDirectory(prefix="outputs-opened-") as tmp:
        numbered_folder_linked(args, tmp)
        print("a numbered folder linked to the flash image's folder: one line, the image keeps its name")
    for n, (row, name, replacement, line) in enumerate(CAPTURE_ROWS):
        with tempfile.TemporaryDirectory(prefix="outputs-opened-") as tmp:
            capture_row(args, tmp, n, row, name, replacement, line)
        print("%s: one line, the board's files whole" % row)
    for n, (row, replacement, line) in enumerate(I2S_ROWS):
        with tempfile.TemporaryDirectory(prefix="outputs-opened-") as tmp:
            i2s_capture_row(args, tmp, 50 + n, row, replacement, line)
        print("%s: %s, the board's files whole" % (row, "written through it" if line is None else "one line"))
    return 0


if __name__ == "__main__":
    sys.exit(main())

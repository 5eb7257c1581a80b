#!/usr/bin/env python3
"""The retained-memory record is written at every reset through the file the
board holds, never by opening its name again: the name made a symbolic link
to the flash image, a FIFO or another file while the board runs is neither
followed, waited on nor written.  The reset goes on (the process
re-executes), and the new start looks at the name as at any start: the link
to the flash image and the FIFO are refused with one line (status 1), the
flash image whole; a plain new file is taken as an empty record.

Usage: retained_record_through_its_descriptor_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

PROGRAM = """\
import microcontroller
print("ready")
input()
microcontroller.reset()
"""


def link_to_flash(retained, image):
    os.symlink(image, retained)


def fifo(retained, image):
    os.mkfifo(retained)


def other_file(retained, image):
    open(retained, "wb").close()


# (row, what takes the name's place, the start after the reset: its status
# and its one line, or None when it runs)
ROWS = (
    ("a symbolic link to the flash image", link_to_flash, 1,
     "brasswick: -retained-memory={r} names the file of -flash={i}, which the board holds; nothing was changed"),
    ("a FIFO", fifo, 1, "brasswick: -retained-memory={r}: a FIFO, not a file; nothing was changed"),
    ("a new empty file", other_file, None, None),
)


def run_row(args, tmp, n, row, replace, status, line):
    image = os.path.join(tmp, "flash%d.bin" % n)
    retained = os.path.join(tmp, "retained%d.bin" % n)
    bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM.encode()})
    proc = bh.start_console_board(args.brasswick, image, tmp, ["--retained-memory=" + retained])
    try:
        bh.read_console_until(proc, b"ready", row)
        os.unlink(retained)
        replace(retained, image)
        proc.stdin.write(b"\r\n")
        proc.stdin.flush()
        if status is None:
            # The start after the reset runs code.py again.
            bh.read_console_until(proc, b"ready", row + ", the start after the reset")
            bh.sigterm_ends_cleanly(proc, row)
        else:
            _, err = bh.ends_with(proc, row, status)
            said = [e for e in err.decode(errors="replace").splitlines() if e.startswith("brasswick:")]
            assert said == [line.format(r=retained, i=image)], "%s: standard error:\n%s" % (row, err.decode())
    finally:
        bh.kill_board(proc)
    assert os.path.getsize(image) == 2 << 20, "%s: the flash image is %d bytes" % (row, os.path.getsize(image))
    fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    assert fsck.returncode == 0, "%s: fsck.fat -n:\n%s" % (row, fsck.stdout)
    assert bh.drive_get(args.bk_flash, image, "/code.py") == PROGRAM.encode(), "%s: code.py lost" % row


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="retained-descriptor-") as tmp:
        for n, (row, replace, status, line) in enumerate(ROWS):
            run_row(args, tmp, n, row, replace, status, line)
            print("%s in place of the record: the reset goes on, the flash image whole" % row)
    return 0


if __name__ == "__main__":
    sys.exit(main())

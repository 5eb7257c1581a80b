#!/usr/bin/env python3
"""The board reads a --retained-memory file only when it is empty (a fresh
record: zeros) or one whole record (8 bytes, its saved word none or a
safe-mode word); any other file (a note of a few bytes, a record's first
bytes, eight letters, a sound, a folder, a FIFO) is refused with one line
naming it, status 1, before anything runs, and left as it was.  An accepted
file holds the new record after a reset: the program resets once and
counts the run after it, through the reset count the file carries.

Usage: retained_file_shapes_test.py --brasswick EXE --bk-flash EXE
"""
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

PROGRAM = b"""\
import microcontroller
if microcontroller.cpu.reset_reason == microcontroller.ResetReason.SOFTWARE:
    print("after the reset")
else:
    print("before the reset")
    microcontroller.reset()
"""
RECORD = struct.Struct("<II")
SIZE = "{path}: not a retained-memory file ({n} bytes, a record is 8); it was left unchanged"
SHAPE = "{path}: not a retained-memory file (its 8 bytes are no record); it was left unchanged"
FOLDER = "-retained-memory={path}: a folder, not a file; nothing was changed"
FIFO = "-retained-memory={path}: a FIFO, not a file; nothing was changed"

# (case, the file's bytes or how to make it, the refusal's line or None when
# the file is read, the reset count it starts from)
CASES = (
    ("empty", b"", None, 0),
    ("a record", RECORD.pack(0, 0), None, 0),
    ("a record with a reset counted", RECORD.pack(0xAD0000AF, 1), None, 1),
    ("a one-byte note", b"x", SIZE, None),
    ("a note", b"hi\n", SIZE, None),
    ("a record's first half", RECORD.pack(0xAD0000AF, 0)[:4], SIZE, None),
    ("a seven-byte note", b"notes!\n", SIZE, None),
    ("eight letters", b"notebook", SHAPE, None),
    ("a record and a byte", RECORD.pack(0, 0) + b"\n", SIZE, None),
    ("a sound", b"RIFF" + bytes(4000), SIZE, None),
    ("a folder", os.mkdir, FOLDER, None),
    ("a FIFO", os.mkfifo, FIFO, None),
)


def run_case(args, tmp, name, content, refusal, count):
    path = os.path.join(tmp, name.replace(" ", "_").replace("'", ""))
    if callable(content):
        content(path)
    else:
        with open(path, "wb") as f:
            f.write(content)
    image = os.path.join(tmp, "flash.bin")
    bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
    # Two clean-ups in each start (boot.py's and code.py's): the limit ends
    # the run after the reset.
    limit = (count or 0) + 4
    run = bh.run_board(args.brasswick, image, ["--retained-memory=" + path, "--port-resets=%d" % limit], cwd=tmp)
    if refusal is not None:
        want = refusal.format(path=path, n=len(content) if isinstance(content, bytes) else 0)
        lines = [line for line in run.stderr.splitlines() if line.strip()]
        assert run.exit_code == 1 and len(lines) == 1 and want in lines[0], \
            "%s: exit %d, stderr:\n%s" % (name, run.exit_code, run.stderr)
        assert run.console == b"", "%s: the board ran: %r" % (name, run.console[-300:])
        if isinstance(content, bytes):
            with open(path, "rb") as f:
                assert f.read() == content, "%s: the file was changed" % name
        return "refused, unchanged"
    assert run.exit_code == 0 and b"before the reset" in run.console and b"after the reset" in run.console, \
        "%s: exit %d, console %r, stderr:\n%s" % (name, run.exit_code, run.console[-300:], run.stderr)
    with open(path, "rb") as f:
        record = f.read()
    assert len(record) == RECORD.size and RECORD.unpack(record)[1] == count + 2, \
        "%s: after the reset the file holds %r" % (name, record)
    return "read, the record written at the reset"


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="retained-shapes-") as tmp:
        for case in CASES:
            print("%s: %s" % (case[0], run_case(args, tmp, *case)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

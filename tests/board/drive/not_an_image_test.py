#!/usr/bin/env python3
"""The board given, as its flash image, an existing file that is not one (a
sound, a note, one byte too many) stops at once with a line naming the
file and a non-zero exit, and leaves the file as it was, as bk-flash does;
only a missing file, or an empty one (nothing to lose), becomes a new drive.  A sound given as
its retained-memory file is refused the same way.

Usage: not_an_image_test.py --brasswick EXE --bk-flash EXE
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

FLASH_SIZE = 2 << 20


def wav(frames):
    data = b"\x00\x01" * frames
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, 22050, 44100, 2, 16) + b"data" + struct.pack("<I", len(data)) + data)


CASES = (
    ("sound.wav", wav(22054)),
    ("notes.txt", b"buy milk\n"),
    ("long.bin", b"\xff" * (FLASH_SIZE + 1)),
)


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="not-an-image-") as tmp:
        for name, content in CASES:
            path = os.path.join(tmp, name)
            with open(path, "wb") as f:
                f.write(content)
            run = bh.run_board(args.brasswick, path, cwd=tmp)
            want = "%s: not a flash image (%d bytes, expected %d); it was left unchanged" % (
                path, len(content), FLASH_SIZE)
            assert run.exit_code != 0 and want in run.stderr, "%s: exit %d, stderr:\n%s" % (
                name, run.exit_code, run.stderr)
            assert run.console == b"", "%s: the board ran: %r" % (name, run.console)
            with open(path, "rb") as f:
                assert f.read() == content, "%s was changed" % name
            tool = subprocess.run([args.bk_flash, path, "ls"], capture_output=True, text=True)
            assert tool.returncode != 0 and "not a flash image (%d bytes" % len(content) in tool.stderr, tool.stderr
            print("%s (%d bytes): refused, unchanged" % (name, len(content)))

        sound = os.path.join(tmp, "sound.wav")
        run = bh.run_board(args.brasswick, os.path.join(tmp, "drive.bin"), ["--retained-memory=" + sound], cwd=tmp)
        want = "%s: not a retained-memory file (%d bytes, a record is 8); it was left unchanged" % (
            sound, len(CASES[0][1]))
        assert run.exit_code != 0 and want in run.stderr, (run.exit_code, run.stderr)
        with open(sound, "rb") as f:
            assert f.read() == CASES[0][1], "the sound given as retained memory was changed"
        print("sound.wav as retained memory: refused, unchanged")

        for name, make in (("new.bin", False), ("empty.bin", True)):
            path = os.path.join(tmp, name)
            if make:
                open(path, "wb").close()
            run = bh.run_board(args.brasswick, path, cwd=tmp)
            assert run.exit_code == 0 and b"Hello World!" in run.console, (run.exit_code, run.console, run.stderr)
            assert os.path.getsize(path) == FLASH_SIZE
            print("%s: a new drive" % ("an empty file" if make else "a missing file"))
    return 0


if __name__ == "__main__":
    sys.exit(main())

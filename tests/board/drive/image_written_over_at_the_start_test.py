#!/usr/bin/env python3
"""Another program writes another image over the board's flash image in
place after the board has taken the image and before the drive is mounted
(the board held at its first console output by -wait_uart until a terminal
attaches to the console): the mount at the start meets the change, before
any program has run, and ends the board with one line naming the file and
status 1, the console left with nothing but what the board wrote before the
mount, and nothing more written to the image.

Usage: image_written_over_at_the_start_test.py --brasswick EXE --bk-flash EXE
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

CLEAR_LINE = b"\x1b[2K\x1b[0G"


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="written-over-at-start-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        other_path = os.path.join(tmp, "other.bin")
        bh.make_image(args.bk_flash, image, {"/code.py": b"print('mine')\n"})
        bh.make_image(args.bk_flash, other_path, {"/code.py": b"print('other')\n", "/fill.bin": os.urandom(1500000)})
        with open(other_path, "rb") as f:
            other = f.read()
        proc, terminal = bh.start_pty_board(args.brasswick, image, tmp, ["-wait_uart"])
        try:
            with open(image, "r+b") as f:
                f.write(other)
            fd = os.open(terminal, os.O_RDWR | os.O_NOCTTY)
            console = bh.read_console_until(proc, None, "written over at the start", fd=fd)
            _, err = bh.ends_with(proc, "written over at the start", 1)
            os.close(fd)
        finally:
            bh.kill_board(proc)
        err = err.decode(errors="replace")
        expected = ("brasswick: the flash image %s was changed by another program; "
                    "ending the board, nothing more is written to it" % image)
        said = [line for line in err.splitlines() if line.startswith("brasswick:") or "error" in line.lower()]
        assert said == [expected], "standard error:\n%s" % err
        assert console.replace(CLEAR_LINE, b"") == b"", "the console: %r" % console
        with open(image, "rb") as f:
            assert f.read() == other, "the board wrote into the other program's image"
    print("written over before the mount: one line, status 1, the other program's image kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())

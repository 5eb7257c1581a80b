#!/usr/bin/env python3
"""An output named by a path that reaches a file only once the board has it
open (/proc/self/fd/N: the flash image, the board's own pipes) is dropped
with one line before a byte is written (or, not open yet when the option
opens its file, refused at start): the flash image keeps every byte, and the
board never dies of the write.

Usage: output_through_open_descriptor_test.py --brasswick EXE --bk-flash EXE
"""
import hashlib
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

# The board's first descriptors after the standard three: its signal pipe,
# the flash image and what it opens next.
DESCRIPTORS = range(3, 9)
OUTPUTS = ("-trace-file", "-log_file")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="proc-fd-output-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {"/code.py": b"print('ran')\n"})
        # A first run writes /boot_out.txt; later ones leave the drive as it is.
        bh.run_board(args.brasswick, image, ["-stop_at=5"], cwd=tmp)
        before = digest(image)
        for option in OUTPUTS:
            for fd in DESCRIPTORS:
                case = "%s=/proc/self/fd/%d" % (option, fd)
                cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt",
                       "--display_headless", "-stop_at=5", "%s=/proc/self/fd/%d" % (option, fd)]
                proc = bh.run_to_end(cmd, env=bh.ENV, cwd=tmp)
                # Either the board runs without that output, or (a descriptor
                # not open yet when the option's file is opened) it stops at
                # start with one line; it never dies of the write.
                errors = [e for e in proc.stderr.splitlines() if e.startswith(b"brasswick:")]
                if proc.returncode == 1:
                    assert len(errors) == 1, "%s: refused with:\n%s" % (case, proc.stderr[-1500:])
                else:
                    assert proc.returncode == 0, "%s: status %d:\n%s" % (case, proc.returncode, proc.stderr[-1500:])
                    assert b"ran" in proc.stdout, "%s: code.py did not run:\n%r" % (case, proc.stdout[-500:])
                assert digest(image) == before, "%s: the flash image changed" % case
        print("every output through an open descriptor left the image whole")
    return 0


if __name__ == "__main__":
    sys.exit(main())

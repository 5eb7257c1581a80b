#!/usr/bin/env python3
"""/boot_out.txt is written only when the capture differs from it: a second
start with the same boot output leaves the flash image byte for byte as it
was, while a file of the same length but other bytes is rewritten.

Usage: boot_out_rewritten_only_when_changed_test.py --brasswick EXE --bk-flash EXE
"""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brasswick", required=True)
    ap.add_argument("--bk-flash", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {"/boot.py": b'print("from boot.py")\n'})
        bh.run_board(args.brasswick, image, cwd=tmp)
        written = bh.drive_get(args.bk_flash, image, "/boot_out.txt")
        if written is None or not written.endswith(b"boot.py output:\r\nfrom boot.py\r\n"):
            print("FAIL: /boot_out.txt after the first start: %r" % written)
            return 1
        with open(image, "rb") as f:
            before = f.read()
        bh.run_board(args.brasswick, image, cwd=tmp)
        with open(image, "rb") as f:
            if f.read() != before:
                print("FAIL: an unchanged boot output changed the flash image")
                return 1

        other = bytes(b ^ 1 if b > 0x20 else b for b in written)
        host = os.path.join(tmp, "other.txt")
        with open(host, "wb") as f:
            f.write(other)
        bh.subprocess.run([args.bk_flash, image, "put", host, "/boot_out.txt"], check=True, capture_output=True)
        bh.run_board(args.brasswick, image, cwd=tmp)
        again = bh.drive_get(args.bk_flash, image, "/boot_out.txt")
        if again != written:
            print("FAIL: a same-length /boot_out.txt with other bytes was not rewritten: %r" % again)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The file API on the drive while a record used without a mount over an
image file on the drive (/img.bin, open for writing by the program's block
device) holds a close that failed, the record dropped:

- a GET of the image serves it, a PUT, DELETE or MOVE of it is refused (409),
  as for any file the program holds open for writing, and an upload of
  another file lands;
- the program's next record over the device then writes the held file
  first and reads it whole;
- an upload that reloads the board while such a close is held: the run's
  clean-up writes the file before the image closes, and the next run reads
  it whole.

fsck.fat -n accepts the drive and the image after.

Usage: drive_beside_a_failed_close_test.py --brasswick EXE --bk-flash EXE
"""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "storage"))
import web_board as wb  # noqa: E402
from device_code_in_the_board_closes_test import MTOOLS, inner_volume_files  # noqa: E402
from failed_close_finished_by_the_end_power_cut_test import failing_device  # noqa: E402

PROGRAM = b"""\
import gc, os, storage, supervisor, time
from file_block_device import FileBlockDevice
from failing_block_device import Failing, fail_close
supervisor.runtime.autoreload = False


def held_close(device, name):
    print("close failed", fail_close(storage.VfsFat(device), device, name, name[1] * 3000))
    gc.collect()


def size(device, name):
    with storage.VfsFat(device).open(name, "r") as f:
        return len(f.read())


if "ran" in os.listdir("/"):
    print("next run:", size(FileBlockDevice(open("/img.bin", "rb"), 128), "/b.txt"))
    while True:
        time.sleep(0.1)
open("/ran", "w").close()
device = Failing(FileBlockDevice(open("/img.bin", "r+b"), 128))
held_close(device, "/a.txt")
input("ready\\r\\n")
print("a new record reads", size(device, "/a.txt"))
held_close(device, "/b.txt")
supervisor.runtime.autoreload = True
print("reloadable")
while True:
    time.sleep(0.1)
"""


def main():
    args = wb.bh.script_args()
    with tempfile.TemporaryDirectory(prefix="beside-") as tmp:
        inner_image, device = inner_volume_files(tmp)
        files = {"/code.py": PROGRAM, "/img.bin": inner_image, "/lib/file_block_device.py": device,
                 "/lib/failing_block_device.py": failing_device()}
        up = os.path.join(tmp, "up.txt")
        with open(up, "wb") as f:
            f.write(b"uploaded\n")
        with wb.WebBoard(args.brasswick, args.bk_flash, files) as board:
            board.wait_console(b"ready")
            board.wait_listening()
            got = board.curl("/fs/img.bin")
            wb.check(got[0] == 200 and len(got[2]) == len(inner_image), "GET of the image: %r" % (got[3],))
            for what in (("-X", "PUT", "--data-binary", "@" + up), ("-X", "DELETE"),
                         ("-X", "MOVE", "-H", "X-Destination: /fs/moved.bin")):
                got = board.curl("/fs/img.bin", *what)
                wb.check(got[0] == 409, "%s of the image answered %r" % (what[1], got[3]))
            got = board.curl("/fs/up.txt", "-X", "PUT", data_file=up)
            wb.check(got[0] == 201, "an upload beside answered %r" % (got[3],))
            board.send_console(b"\r\n")
            board.wait_console(b"a new record reads 3000")
            board.wait_console(b"reloadable")
            got = board.curl("/fs/up2.txt", "-X", "PUT", data_file=up)
            wb.check(got[0] == 201, "the reloading upload answered %r" % (got[3],))
            board.wait_console(b"next run: 3000")
            board.proc.terminate()
            wb.check(board.end_status() == 128 + signal.SIGTERM, "the board ended badly")
            wb.fsck_clean(board.image)
            inner = os.path.join(tmp, "inner.img")
            with open(inner, "wb") as f:
                f.write(wb.bh.drive_get(args.bk_flash, board.image, "/img.bin"))
            wb.fsck_clean(inner)
            for name, byte in (("a.txt", b"a"), ("b.txt", b"b")):
                got = subprocess.run(["mtype", "-i", inner, "::" + name], capture_output=True, env=MTOOLS).stdout
                wb.check(got == byte * 3000, "%s on the image holds %d bytes" % (name, len(got)))
    print("the drive's file API beside a held close: refused where held, the closes written")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The file API beside an SD card mounted on a folder with a long name
(/mount_points/sdcard_long): the generated 8.3 aliases of the mount point's
folders (MOUNT_~1, SDCARD~1) name the card as the long names do.

- a GET or PUT through an alias reads or writes the card, never the drive's
  folder the card is mounted on;
- a MOVE from the drive to the card through an alias answers 409 ("The
  destination is on another volume.");
- a DELETE or MOVE of the mount point or of the folder above it, spelt with
  an alias, answers 409 ("A volume is mounted there.").

Afterwards mtools reads the card's files, the drive's folder under the
mount point holds only its own file, and fsck.fat accepts both images.

Usage: mount_point_alias_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")
CODE = b"""\
import board, sdcardio, storage, time
from microcontroller import pin
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/mount_points/sdcard_long")
print("mounted")
while True:
    time.sleep(0.1)
"""
# In this order: the image tool makes one folder level at a time.
DRIVE = {"/code.py": CODE, "/a.txt": b"on the drive", "/mount_points/keep.txt": b"beside the mount point",
         "/mount_points/sdcard_long/under.txt": b"hidden by the card"}
OTHER = b"The destination is on another volume."
MOUNTED = b"A volume is mounted there."
# (method, path, X-Destination or None, status, body or None)
REQUESTS = (
    ("GET", "/MOUNT_~1/SDCARD~1/c.txt", None, 200, b"on the card"),
    ("GET", "/mount_points/SDCARD~1/under.txt", None, 404, None),
    ("PUT", "/mount_points/SDCARD~1/put.txt", None, 201, b""),
    ("MOVE", "/a.txt", "/MOUNT_~1/sdcard_long/a.txt", 409, OTHER),
    ("DELETE", "/MOUNT_~1/", None, 409, MOUNTED),
    ("DELETE", "/mount_points/SDCARD~1", None, 409, MOUNTED),
    ("MOVE", "/mount_~1/sdcard~1", "/elsewhere", 409, MOUNTED),
)


def main():
    args = wb.bh.script_args()
    with tempfile.TemporaryDirectory(prefix="card-") as tmp:
        card = os.path.join(tmp, "card.img")
        subprocess.run(["mkfs.fat", "-C", card, "1024"], check=True, capture_output=True)
        with open(os.path.join(tmp, "c.txt"), "w") as f:
            f.write("on the card")
        subprocess.run(["mcopy", "-i", card, os.path.join(tmp, "c.txt"), "::/c.txt"], check=True, env=MTOOLS_ENV)
        board = wb.WebBoard(args.brasswick, args.bk_flash, DRIVE, args=["--sd-card=" + card])
        with board:
            board.wait_console(b"mounted")
            board.wait_listening()
            for method, path, destination, status, body in REQUESTS:
                before = len(board.transcript())
                options = ["-X", method] + (["-H", "X-Destination: /fs" + destination] if destination else [])
                if method == "PUT":
                    options += ["--data-binary", "put through the alias"]
                got = board.curl("/fs" + path, *options)
                wb.check(got[0] == status and (body is None or got[2] == body),
                         "%s %s: %d %r, expected %d %r" % (method, path, got[0], got[2], status, body))
                print("%s %s%s: %d %s" % (method, path, " to " + destination if destination else "", status,
                                          (body or b"").decode() or "(no body)"))
                if method == "PUT":
                    # A change reloads the program, which mounts the card again.
                    board.wait_console(b"mounted", after=before)
            board.stop()
            for path, data in (("/a.txt", b"on the drive"), ("/mount_points/sdcard_long/under.txt",
                                                             b"hidden by the card"),
                               ("/mount_points/sdcard_long/put.txt", None), ("/mount_points/sdcard_long/a.txt", None)):
                wb.check(board.drive_get(path) == data, "the drive's %s holds %r" % (path, board.drive_get(path)))
            wb.fsck_clean(board.image)
        proc = subprocess.run(["mtype", "-i", card, "::/put.txt"], capture_output=True, env=MTOOLS_ENV)
        wb.check(proc.stdout == b"put through the alias", "the card's put.txt holds %r" % proc.stdout)
        wb.fsck_clean(card)
        print("the card holds put.txt, the drive's folder only its own file; fsck.fat accepts both")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The file API beside an SD card the program mounted at /mnt/sd: a move
stays within one volume, and the folder a volume is mounted on stays.

- a MOVE from the drive to the card or back answers 409 with the reason
  ("The destination is on another volume."), both volumes unchanged, also
  when the path spells the mount point in another case or with a doubled
  slash: such a path names the card, never the drive's folder under it;
- a DELETE or MOVE of the mount point, or of a drive folder that holds it,
  answers 409 ("A volume is mounted there."): the drive's folder and the
  card's files stay;
- so do other spellings of those folders: another case, a doubled slash,
  a percent-encoded letter;
- moves and deletes within either volume, and of drive names that only
  begin like the mount point, work as before (each reloads the program,
  which mounts the card again before the next request).

Afterwards mtools reads the card's files and fsck.fat accepts both images.

Usage: mounted_card_test.py --brasswick EXE --bk-flash EXE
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
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/mnt/sd")
print("mounted")
while True:
    time.sleep(0.1)
"""
# In this order: the image tool makes one folder level at a time.
DRIVE = {"/code.py": CODE, "/a.txt": b"on the drive", "/mnt/s": b"a name the mount point begins with",
         "/mnt/sdx.txt": b"a longer name", "/mnt/sd/under.txt": b"hidden by the card"}
OTHER = b"The destination is on another volume."
MOUNTED = b"A volume is mounted there."
# (method, path, X-Destination or None, status, body or None)
REQUESTS = (
    ("MOVE", "/mnt/sd/c.txt", "/a2.txt", 409, OTHER),
    ("MOVE", "/a.txt", "/mnt/sd/a.txt", 409, OTHER),
    ("MOVE", "/a.txt", "/mnt/sd/", 409, OTHER),
    # Another spelling of the mount point (another case, a doubled slash)
    # names the card as well, not the drive's folder under it.
    ("MOVE", "/a.txt", "/MNT/SD/a.txt", 409, OTHER),
    ("MOVE", "/a.txt", "//mnt/Sd/a.txt", 409, OTHER),
    ("MOVE", "/Mnt/sD/c.txt", "/a2.txt", 409, OTHER),
    ("DELETE", "/mnt/sd", None, 409, MOUNTED),
    ("DELETE", "/mnt/sd/", None, 409, MOUNTED),
    ("DELETE", "/mnt/", None, 409, MOUNTED),
    ("DELETE", "/", None, 409, MOUNTED),
    ("MOVE", "/mnt/sd", "/mnt/card", 409, MOUNTED),
    ("MOVE", "/mnt/", "/mnt2", 409, MOUNTED),
    # Other spellings of the same drive folders: the drive's names ignore
    # case, and a doubled slash names the same folder.
    ("DELETE", "/MNT", None, 409, MOUNTED),
    ("DELETE", "/Mnt/Sd/", None, 409, MOUNTED),
    ("DELETE", "//mnt", None, 409, MOUNTED),
    ("DELETE", "/mnt//sd", None, 409, MOUNTED),
    ("DELETE", "/mnt/sd//", None, 409, MOUNTED),
    ("DELETE", "/mnt/%73d", None, 409, MOUNTED),
    ("MOVE", "/MNT/SD", "/mnt/card", 409, MOUNTED),
    ("MOVE", "/mnt//sd", "/mnt/card", 409, MOUNTED),
    ("MOVE", "/mnt/sd/c.txt", "/mnt/sd/d.txt", 201, b""),
    ("MOVE", "/MNT/SD/d.txt", "/mnt//sd/e.txt", 201, b""),
    ("DELETE", "/mnt/sd/gone.txt", None, 204, b""),
    ("DELETE", "/mnt/s", None, 204, b""),
    ("MOVE", "/mnt/sdx.txt", "/mnt/sdy.txt", 201, b""),
)


def card_files(card):
    proc = subprocess.run(["mdir", "-b", "-i", card, "::/"], capture_output=True, text=True, env=MTOOLS_ENV)
    return sorted(line.rsplit("/", 1)[-1] for line in proc.stdout.split())


def main():
    args = wb.bh.script_args()
    with tempfile.TemporaryDirectory(prefix="card-") as tmp:
        card = os.path.join(tmp, "card.img")
        subprocess.run(["mkfs.fat", "-C", card, "1024"], check=True, capture_output=True)
        for name in ("c.txt", "gone.txt"):
            with open(os.path.join(tmp, name), "w") as f:
                f.write("on the card: " + name)
            subprocess.run(["mcopy", "-i", card, os.path.join(tmp, name), "::/" + name], check=True,
                           env=MTOOLS_ENV)
        board = wb.WebBoard(args.brasswick, args.bk_flash, DRIVE, args=["--sd-card=" + card])
        with board:
            board.wait_console(b"mounted")
            board.wait_listening()
            for method, path, destination, status, body in REQUESTS:
                before = len(board.transcript())
                options = ["-X", method] + (["-H", "X-Destination: /fs" + destination] if destination else [])
                got = board.curl("/fs" + path, *options)
                wb.check(got[0] == status and (body is None or got[2] == body),
                         "%s %s: %d %r, expected %d %r" % (method, path, got[0], got[2], status, body))
                print("%s %s%s: %d %s" % (method, path, " to " + destination if destination else "", status,
                                          body.decode() or "(no body)"))
                if status < 300:
                    # A change reloads the program, which mounts the card again.
                    board.wait_console(b"mounted", after=before)
            wb.check(board.curl("/fs/a.txt")[2] == b"on the drive", "the drive's file moved")
            wb.check(board.curl("/fs/MNT/SD/e.txt")[2] == b"on the card: c.txt", "the card's file did not move")
            board.stop()
            for path, data in (("/a.txt", b"on the drive"), ("/mnt/sd/under.txt", b"hidden by the card"),
                               ("/mnt/sd/a.txt", None),
                               ("/mnt/s", None), ("/mnt/sdy.txt", b"a longer name")):
                wb.check(board.drive_get(path) == data, "the drive's %s holds %r" % (path, board.drive_get(path)))
            wb.fsck_clean(board.image)
        wb.check(card_files(card) == ["e.txt"], "the card holds %s" % card_files(card))
        wb.fsck_clean(card)
        print("drive and card: as the answers say, fsck.fat accepts both")
    return 0


if __name__ == "__main__":
    sys.exit(main())

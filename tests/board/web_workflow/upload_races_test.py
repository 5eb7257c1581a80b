#!/usr/bin/env python3
"""An upload under way meets the program and the board's end.

- The program holds a file of its card open for writing and unmounts the
  card (by path, by object): the unmount is refused (EBUSY), the card stays,
  and the upload into it goes on and arrives whole.
- The program renames the upload's folder (drive and card): the rename is
  refused (EBUSY) while the upload is open, and the upload lands under the
  folder's name.
- A PUT over a file the program holds open for writing is answered 409, and
  the file keeps what the program wrote.

The program waits for the upload's file aside to appear before it acts, so
no step races the host's clock.  fsck.fat -n accepts every volume after.

Usage: upload_races_test.py --brasswick EXE --bk-flash EXE
"""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import upload_volumes_test as uv  # noqa: E402
import web_board as wb  # noqa: E402

BODY = bytes(range(256)) * 120

# Mounts the card on /sd, makes /lib on it, waits until an upload into
# FOLDER is under way, then does ACTION.
PROGRAM = """\
import board, errno, os, sdcardio, storage, time
from microcontroller import pin
sd = storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10))
storage.mount(sd, "/sd")
try:
    os.mkdir("/sd/lib")
except OSError:
    pass
print("mounted")
while not any(name.startswith(".bk-upload") for name in os.listdir("%(folder)s")):
    time.sleep(0.05)
print("uploading")
%(action)s
while True:
    time.sleep(0.1)
"""

UNMOUNT = """\
held = open("/sd/held.txt", "w")
held.write("held")
try:
    storage.umount(%s)
    print("unmounted")
except OSError as e:
    print("refused", "EBUSY" if e.errno == errno.EBUSY else e.errno, os.listdir("/sd") != [])
held.close()
"""

RENAME = """\
try:
    os.rename("%(folder)s", "%(folder)s2")
    print("renamed")
except OSError as e:
    print("refused", "EBUSY" if e.errno == errno.EBUSY else e.errno)
"""

HOLD = b"""\
import os, time
held = open("/held.txt", "w")
held.write("the program's own")
print("holding")
while "done" not in os.listdir("/"):
    time.sleep(0.05)
held.close()
print("closed")
"""


def card_board(args, tmp, folder, action):
    card = os.path.join(tmp, "card.img")
    subprocess.run(["mkfs.fat", "-C", card, "1024"], check=True, capture_output=True)
    code = PROGRAM % {"folder": folder, "action": action}
    return wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": code.encode(), "/lib/old.py": b"old\n"},
                       args=["--sd-card=" + card]), card


def upload_into(board, path, rate):
    """Starts a slow upload to `path` once the program has mounted its card."""
    board.wait_console(b"mounted")
    board.wait_listening()
    upload = uv.SlowUpload(board.port, path, BODY, rate)
    upload.start()
    return upload


def finish(board, card, case, end=signal.SIGTERM):
    """Ends the board with `end` (unless it has ended) and checks that it
    ended cleanly and that its volumes hold no file aside."""
    if board.proc.poll() is None:
        board.proc.send_signal(end)
    code = board.proc.wait(60)
    wb.check(code == 128 + end, "%s: the board ended with %r: %r" % (case, code, board.transcript()[-1000:]))
    for image in (board.image, card):
        if image is None:
            continue
        wb.fsck_clean(image)
        left = uv.aside_names(image) + uv.aside_names(image, "::/lib")
        wb.check(not left, "%s: %s keeps %s" % (case, os.path.basename(image), left))


def refused_unmount(args):
    for how in ('"/sd"', "sd"):
        with tempfile.TemporaryDirectory() as tmp:
            board, card = card_board(args, tmp, "/sd/lib", UNMOUNT % how)
            with board:
                upload = upload_into(board, "/sd/lib/up.bin", 6000)
                board.wait_console(b"refused EBUSY True")
                reply = upload.answer()
                wb.check(reply.startswith(b"HTTP/1.1 201 Created\r\n"), "umount(%s): answered %r" % (how, reply[:300]))
                # The upload restarts the program (auto-reload): the card it
                # landed on is read after the board's end.
                finish(board, card, "umount(%s)" % how)
                got = subprocess.run(["mtype", "-i", card, "::/lib/up.bin"], capture_output=True, env=uv.MTOOLS_ENV)
                wb.check(got.stdout == BODY, "umount(%s): the upload arrived cut" % how)


def renamed_folder(args):
    for folder in ("/lib", "/sd/lib"):
        with tempfile.TemporaryDirectory() as tmp:
            board, card = card_board(args, tmp, folder, RENAME % {"folder": folder})
            with board:
                upload = upload_into(board, folder + "/up.bin", 6000)
                board.wait_console(b"refused EBUSY")
                reply = upload.answer()
                wb.check(reply.startswith(b"HTTP/1.1 201 Created\r\n"), "rename %s: answered %r" % (folder, reply[:300]))
                # The upload restarts the program (auto-reload), which mounts
                # its card again.
                board.wait_console(b"mounted", after=board.wait_console(b"soft reboot"))
                wb.check(board.curl("/fs%s/up.bin" % folder)[2] == BODY, "rename %s: the upload is not whole" % folder)
                finish(board, card, "rename %s" % folder)


def held_file(args):
    with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": HOLD, "/held.txt": b"before\n"}) as board:
        board.wait_console(b"holding")
        board.wait_listening()
        body = os.path.join(board.tmp.name, "body.bin")
        with open(body, "wb") as f:
            f.write(BODY)
        for expect in ("Expect:", "Expect: 100-continue"):
            status = board.curl("/fs/held.txt", "-X", "PUT", "-H", expect, data_file=body)[0]
            wb.check(status == 409, "a PUT over a held file (%s) answered %d" % (expect, status))
        wb.check(board.curl("/fs/done/", "-X", "PUT")[0] == 201, "mkdir /done")
        board.wait_console(b"closed")
        wb.check(board.curl("/fs/held.txt")[2] == b"the program's own", "the held file changed")
        finish(board, None, "held file")


def main():
    args = wb.bh.script_args()
    refused_unmount(args)
    renamed_folder(args)
    held_file(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())

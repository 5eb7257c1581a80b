#!/usr/bin/env python3
"""An upload under way meets the program and the board's end.

- The program holds a file of its card open for writing and unmounts the
  card (by path, by object): the unmount is refused (EBUSY), the card stays,
  and the upload into it goes on and arrives whole: served once the program
  the upload restarts has mounted the card again, and on the card after the
  board's end (each way three times).
- The program renames the upload's folder or a folder above it (drive and
  card), under any spelling of its path (doubled "/", ".", another case,
  non-ASCII letters): the rename is refused (EBUSY) while the upload is
  open, and the upload lands under the folder's name.
- A PUT over a file the program holds open for writing, a read-only file or
  a folder is answered 409, and the file keeps what the program wrote.  A client
  that waits for 100 Continue is answered at once, without a body; an
  expectation other than 100-continue is answered 417.

The program waits for the upload's file aside to appear before it acts, so
no step races the host's clock.  fsck.fat -n accepts every volume after.

Usage: upload_races_test.py --brasswick EXE --bk-flash EXE
"""
import os
import socket
import signal
import urllib.parse
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import upload_volumes_test as uv  # noqa: E402
import web_board as wb  # noqa: E402

BODY = bytes(range(256)) * 120

# Mounts the card on /sd, makes FOLDER and the folders above it, waits
# until an upload into FOLDER is under way, then does ACTION.
PROGRAM = """\
import board, errno, os, sdcardio, storage, time
from microcontroller import pin
sd = storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10))
storage.mount(sd, "/sd")
made = ""
for part in "%(folder)s".split("/")[1:]:
    made += "/" + part
    try:
        os.mkdir(made)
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
    os.rename("%(spelling)s", "%(moved)s")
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
    code = board.end_status()
    wb.check(code == 128 + end, "%s: the board ended with %r: %r" % (case, code, board.transcript()[-1000:]))
    for image in (board.image, card):
        if image is None:
            continue
        wb.fsck_clean(image)
        left = uv.aside_names(image) + uv.aside_names(image, "::/lib")
        wb.check(not left, "%s: %s keeps %s" % (case, os.path.basename(image), left))


# Runs of each refused unmount: the refusal, the upload's last write and its
# reply race each other, so each way is tried more than once.
UNMOUNT_RUNS = 3


def refused_unmount(args):
    for run in range(UNMOUNT_RUNS):
        for how in ('"/sd"', "sd"):
            case = "umount(%s), run %d" % (how, run)
            with tempfile.TemporaryDirectory() as tmp:
                board, card = card_board(args, tmp, "/sd/lib", UNMOUNT % how)
                with board:
                    upload = upload_into(board, "/sd/lib/up.bin", 6000)
                    board.wait_console(b"refused EBUSY True")
                    reply = upload.answer()
                    wb.check(reply.startswith(b"HTTP/1.1 201 Created\r\n"), "%s: answered %r" % (case, reply[:300]))
                    # The upload restarts the program (auto-reload), whose
                    # clean-up unmounts the card until the next run mounts it
                    # again: then the file is served whole.
                    board.wait_console(b"mounted", after=board.wait_console(b"soft reboot"))
                    got = board.curl("/fs/sd/lib/up.bin")
                    wb.check(got[0] == 200 and got[2] == BODY, "%s: served %r, %d bytes" % (case, got[0], len(got[2])))
                    finish(board, card, case)
                    got = subprocess.run(["mtype", "-i", card, "::/lib/up.bin"], capture_output=True,
                                         env=uv.MTOOLS_ENV)
                    wb.check(got.stdout == BODY, "%s: the upload arrived cut" % case)


# (the upload's folder, the path the program renames, its new name)
RENAMES = [
    ("/lib", "/lib", "/moved"),
    ("/sd/lib", "/sd/lib", "/sd/moved"),
    ("/lib", "//lib", "/moved"),
    ("/lib", "/./lib", "/moved"),
    ("/a/b/c", "/A//b", "/a/moved"),
    ("/caf\u00e9", "/CAF\u00c9", "/moved"),
]


def renamed_folder(args):
    for folder, spelling, moved in RENAMES:
        with tempfile.TemporaryDirectory() as tmp:
            board, card = card_board(args, tmp, folder, RENAME % {"spelling": spelling, "moved": moved})
            case = "rename %s for %s" % (spelling, folder)
            with board:
                upload = upload_into(board, urllib.parse.quote(folder) + "/up.bin", 6000)
                board.wait_console(b"refused EBUSY")
                reply = upload.answer()
                wb.check(reply.startswith(b"HTTP/1.1 201 Created\r\n"), "%s: answered %r" % (case, reply[:300]))
                # The upload restarts the program (auto-reload), which mounts
                # its card again.
                board.wait_console(b"mounted", after=board.wait_console(b"soft reboot"))
                got = board.curl("/fs%s/up.bin" % urllib.parse.quote(folder))[2]
                wb.check(got == BODY, "%s: the upload is not whole" % case)
                finish(board, card, case)


# (path, Expect header, the status): answered before any body is sent.
BEFORE_BODY = [
    ("/held.txt", "Expect: 100-continue", 409),
    ("/fixed.txt", "Expect: 100-continue", 409),
    ("/lib", "Expect: 100-continue", 409),
    ("/new.txt", "Expect: 200-ok", 417),
]


def put_head_only(board, path, expect):
    """A PUT whose client sends its head and waits: the status answered."""
    with socket.create_connection(("127.0.0.1", board.port), timeout=60) as s:
        s.sendall(("PUT /fs%s HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic %s\r\n"
                   "Content-Length: %d\r\n%s\r\n\r\n" % (path, uv.CREDENTIAL, len(BODY), expect)).encode())
        reply = b""
        while b"\r\n" not in reply:
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
    return int(reply.split(b" ")[1]) if reply.startswith(b"HTTP/1.1 ") else reply


def held_file(args):
    files = {"/code.py": HOLD, "/held.txt": b"before\n", "/fixed.txt": b"fixed\n"}
    board = wb.WebBoard(args.brasswick, args.bk_flash, files)
    subprocess.run(["mattrib", "-i", board.image, "+r", "::/fixed.txt"], check=True, env=uv.MTOOLS_ENV,
                   capture_output=True)
    with board:
        board.wait_console(b"holding")
        board.wait_listening()
        body = os.path.join(board.tmp.name, "body.bin")
        with open(body, "wb") as f:
            f.write(BODY)
        for expect in ("Expect:", "Expect: 100-continue"):
            status = board.curl("/fs/held.txt", "-X", "PUT", "-H", expect, data_file=body)[0]
            wb.check(status == 409, "a PUT over a held file (%s) answered %d" % (expect, status))
        for path, expect, wanted in BEFORE_BODY:
            status = put_head_only(board, path, expect)
            wb.check(status == wanted, "a PUT of %s (%s) with no body answered %r" % (path, expect, status))
        for path, reason in (("/lib", b"A folder is there, not a file."), ("/fixed.txt", b"The file is read-only.")):
            status, _, text, _ = board.curl("/fs" + path, "-X", "PUT", "-H", "Expect:", data_file=body)
            wb.check((status, text) == (409, reason), "a PUT over %s answered %d %r" % (path, status, text))
        wb.check(board.curl("/fs/done/", "-X", "PUT")[0] == 201, "mkdir /done")
        board.wait_console(b"closed")
        wb.check(board.curl("/fs/held.txt")[2] == b"the program's own", "the held file changed")
        wb.check(board.curl("/fs/fixed.txt")[2] == b"fixed\n", "the read-only file changed")
        wb.check(board.curl("/fs/new.txt")[0] == 404, "a refused PUT made /new.txt")
        finish(board, None, "held file")


def main():
    args = wb.bh.script_args()
    for case in wb.bh.rows(args, [refused_unmount, renamed_folder, held_file]):
        case(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())

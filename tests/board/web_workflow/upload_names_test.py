#!/usr/bin/env python3
"""An upload's file aside goes into the target's own folder under a name no
entry there has, so names users took and a full root do not stop uploads:
a PUT of a file named like a file aside (".bk-upload-0.tmp") works like any
other, users' files of such names stay as they are, a leftover (marked as
the system's) in the target's folder is removed, and with the FAT12 root's
512 entries all taken a PUT into /lib still replaces and creates files.
fsck.fat accepts the drive after each board.

Usage: upload_names_test.py --brasswick EXE --bk-flash EXE
"""
import json
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")
KEEP = b"print('kept')\n"


def put(board, path, data):
    body = os.path.join(board.tmp.name, "put.bin")
    with open(body, "wb") as f:
        f.write(data)
    return board.curl("/fs" + path, "-X", "PUT", data_file=body)[0]


def get(board, path):
    status, headers, body, raw = board.curl("/fs" + path)
    return body if status == 200 else None


def listing(board, folder):
    status, headers, body, raw = board.curl("/fs" + folder, "-H", "Accept: application/json")
    wb.check(status == 200, raw)
    return {f["name"]: f["file_size"] for f in json.loads(body)["files"]}


def asides(board, folder):
    return sorted(name.lower() for name in listing(board, folder) if name.lower().startswith(".bk-upload"))


def end_and_fsck(board):
    board.proc.terminate()
    wb.check(board.end_status() == 128 + signal.SIGTERM, "the board ended badly: %r" % board.transcript()[-1000:])
    wb.fsck_clean(board.image)


def check_names(args):
    files = {"/code.py": b"print('ready')\n", "/lib/keep.py": KEEP, "/lib/.bk-upload-0.tmp": b"half an upload"}
    board = wb.WebBoard(args.brasswick, args.bk_flash, files)
    # The leftover of a board stopped mid-upload carries the mark.
    subprocess.run(["mattrib", "-i", board.image, "+h", "+s", "::/lib/.bk-upload-0.tmp"], check=True,
                   env=MTOOLS_ENV, capture_output=True)
    with board:
        board.wait_console(b"ready")
        board.wait_listening()
        # Files named as the file aside would be: each is a new file, then a
        # replaced one, with what was sent.
        users = {}
        for n in range(5):
            path = "/.bk-upload-%d.tmp" % n
            users[path] = os.urandom(3000 + n)
            wb.check(put(board, path, users[path]) == 201, "PUT of the new %s" % path)
        users["/.bk-upload-0.tmp"] = b"replaced"
        wb.check(put(board, "/.BK-UPLOAD-0.TMP", b"replaced") == 204, "PUT replacing .bk-upload-0.tmp")
        for path, data in users.items():
            wb.check(get(board, path) == data, "%s holds what was sent" % path)
        # With users' files of those names in the root, uploads there and
        # elsewhere work; the leftover in /lib goes with the PUT into /lib.
        wb.check(put(board, "/root.txt", b"root") == 201 and get(board, "/root.txt") == b"root", "PUT /root.txt")
        wb.check(put(board, "/lib/keep.py", b"new") == 204 and get(board, "/lib/keep.py") == b"new",
                 "PUT /lib/keep.py")
        wb.check(asides(board, "/lib/") == [], "/lib keeps %s" % asides(board, "/lib/"))
        wb.check(asides(board, "/") == sorted(p[1:] for p in users), "the root's files: %s" % asides(board, "/"))
        for path, data in users.items():
            wb.check(get(board, path) == data, "%s changed" % path)
        end_and_fsck(board)


def check_full_root(args):
    files = {"/code.py": b"print('ready')\n", "/lib/keep.py": KEEP}
    board = wb.WebBoard(args.brasswick, args.bk_flash, files)
    # Short upper-case names take one entry each: the root fills up.
    with tempfile.TemporaryDirectory() as tmp:
        names = []
        for i in range(520):
            names.append(os.path.join(tmp, "F%03d.TXT" % i))
            open(names[-1], "wb").close()
        subprocess.run(["mcopy", "-i", board.image, "-D", "o"] + names + ["::/"], env=MTOOLS_ENV,
                       capture_output=True)
    full = subprocess.run(["mcopy", "-i", board.image, "-D", "o", "-", "::/ONEMORE.TXT"], env=MTOOLS_ENV,
                          input=b"", capture_output=True)
    wb.check(full.returncode != 0, "the root is not full")
    with board:
        board.wait_console(b"ready")
        board.wait_listening()
        wb.check(put(board, "/lib/keep.py", b"replaced") == 204 and get(board, "/lib/keep.py") == b"replaced",
                 "PUT /lib/keep.py with a full root")
        wb.check(put(board, "/lib/new.py", b"new") == 201 and get(board, "/lib/new.py") == b"new",
                 "PUT /lib/new.py with a full root")
        wb.check(asides(board, "/lib/") == [], "/lib keeps %s" % asides(board, "/lib/"))
        end_and_fsck(board)


def main():
    args = wb.bh.script_args()
    check_names(args)
    check_full_root(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())

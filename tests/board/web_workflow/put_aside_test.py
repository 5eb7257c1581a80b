#!/usr/bin/env python3
"""A PUT goes into a file aside and replaces its target only when its whole
body has arrived: a PUT that breaks off leaves the old file (or, for a new
file, none) and no file aside; a PUT the drive cannot hold beside the old
file is refused with the old file kept; a leftover file aside of a board
stopped mid-upload (hidden and marked as the system's) is removed by the
next PUT, and a user's file of the same name without the mark is left
alone.  fsck.fat accepts the drive afterwards, and mtools shows the
replaced file without the mark.

Usage: put_aside_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import json
import os
import signal
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

CREDENTIAL = base64.b64encode((":" + wb.PASSWORD).encode()).decode()
OLD = bytes(range(250)) * 4
USERS_FILE = b"a user's file that happens to have the service's name\n"
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def mtools(*cmd):
    proc = subprocess.run(list(cmd), capture_output=True, env=MTOOLS_ENV)
    wb.check(proc.returncode == 0, "%s failed: %s" % (cmd, proc.stderr.decode()))
    return proc.stdout.decode()


def root(board):
    status, headers, body, raw = board.curl("/fs/", "-H", "Accept: application/json")
    wb.check(status == 200, raw)
    return json.loads(body)


def names(board):
    return {f["name"]: f["file_size"] for f in root(board)["files"]}


def get(board, path):
    status, headers, body, raw = board.curl("/fs" + path)
    return body if status == 200 else None


def broken_put(board, path, length, sent):
    """A PUT announcing `length` bytes whose client goes after `sent`."""
    with socket.create_connection(("127.0.0.1", board.port), timeout=30) as s:
        s.sendall(("PUT /fs%s HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic %s\r\n"
                   "Content-Length: %d\r\n\r\n" % (path, CREDENTIAL, length)).encode() + b"n" * sent)


def check_no_file_aside(board, when):
    left = {name for name in names(board) if name.startswith(".bk-upload")}
    wb.check(left == {".bk-upload-0.tmp"}, "%s: files aside left on the drive: %s" % (when, sorted(left)))


def main():
    args = wb.bh.script_args()
    files = {"/code.py": b"print('ready')\n", "/keep.txt": OLD,
             "/.bk-upload-0.tmp": USERS_FILE, "/.bk-upload-1.tmp": b"half of an upload"}
    board = wb.WebBoard(args.brasswick, args.bk_flash, files)
    # The leftover of a board stopped mid-upload carries the mark.
    mtools("mattrib", "-i", board.image, "+h", "+s", "::/.bk-upload-1.tmp")
    with board:
        board.wait_console(b"ready")
        board.wait_listening()
        # The service ends each connection before it takes the next, so
        # a GET after the broken PUT sees what that PUT left.
        broken_put(board, "/keep.txt", 5000, 100)
        wb.check(get(board, "/keep.txt") == OLD, "a broken PUT replaced keep.txt")
        broken_put(board, "/fresh.txt", 5000, 100)
        wb.check(get(board, "/fresh.txt") is None and "fresh.txt" not in names(board),
                 "a broken PUT of a new file left a file")
        check_no_file_aside(board, "after broken PUTs")
        wb.check(get(board, "/.bk-upload-0.tmp") == USERS_FILE, "the user's file changed")
        # A whole PUT replaces the file.
        new = os.urandom(5000)
        new_file = os.path.join(board.tmp.name, "new.bin")
        with open(new_file, "wb") as f:
            f.write(new)
        status = board.curl("/fs/keep.txt", "-X", "PUT", data_file=new_file)[0]
        wb.check(status == 204 and get(board, "/keep.txt") == new, "a whole PUT replaces keep.txt")
        # A replacement the drive cannot hold beside the old file is
        # refused, the old file whole.
        drive = root(board)
        big = os.urandom(drive["free"] * drive["block_size"] * 3 // 5)
        with open(new_file, "wb") as f:
            f.write(big)
        status = board.curl("/fs/big.bin", "-X", "PUT", data_file=new_file)[0]
        wb.check(status == 201, "PUT of big.bin: %d" % status)
        for expect, status_wanted in ((["-H", "Expect:"], 413), (["-H", "Expect: 100-continue"], 417)):
            status = board.curl("/fs/big.bin", "-X", "PUT", *expect, data_file=new_file)[0]
            wb.check(status == status_wanted, "a replacement without room answered %d" % status)
        wb.check(get(board, "/big.bin") == big, "a refused replacement changed big.bin")
        check_no_file_aside(board, "after refused PUTs")
        wb.check(get(board, "/.bk-upload-0.tmp") == USERS_FILE, "the user's file changed")
        # SIGTERM ends the board with its clean-up: the image written back.
        board.proc.terminate()
        wb.check(board.end_status() == 128 + signal.SIGTERM, "the board ended badly: %r" % board.transcript()[-1000:])
        wb.fsck_clean(board.image)
        wb.check(board.drive_get("/keep.txt") == new, "the image holds the replaced keep.txt")
        # The replaced file is an ordinary one again: the mark went with the swap.
        attributes = mtools("mattrib", "-i", board.image, "::/keep.txt")
        wb.check("S" not in attributes and "H" not in attributes, "keep.txt is marked: %r" % attributes)
    return 0


if __name__ == "__main__":
    sys.exit(main())

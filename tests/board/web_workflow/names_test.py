#!/usr/bin/env python3
"""The file API keeps names as they are.  Every name a FAT volume holds (with
"%", a literal "%00", "#", spaces, letters beyond ASCII) goes through PUT,
GET, the listing, MOVE and DELETE under its own name, each path segment
percent-encoded as a client does.  A path or X-Destination that decodes to a
name FAT cannot hold as it is (a NUL, "?", an escaped "/" or backslash, a
trailing dot or space, a "." or ".." segment) is refused with 400 and
nothing on the drive changes.

Usage: names_test.py --brasswick EXE --bk-flash EXE
"""
import json
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

KEEP = b"keep.txt as it was\n"
LIB = b"lib/a.py as it was\n"

# Folders and names a FAT volume holds.
NAMES = ["100%", "50% done.txt", "x%41.py", "a%00b.txt", "#hash.txt", "what is this.txt",
         "sp\u00e4\u00dfe \u00fc.txt", "\u65e5\u672c\u8a9e.py", "100%/in #1.txt"]

# (method, raw path after /fs, X-Destination or None): each answers 400.
REFUSED = [
    ("PUT", "/keep.txt%00.bak", None),
    ("DELETE", "/keep.txt%00.bak", None),
    ("MOVE", "/lib/a.py", "/fs/lib/b%00.py"),
    ("PUT", "/a%3Fb.txt", None),
    ("PUT", "/a?b.txt", None),
    ("PUT", "/lib%2Fa.py", None),
    ("PUT", "/lib%5Ca.py", None),
    ("PUT", "/a%01b.txt", None),
    ("PUT", "/keep.txt.", None),
    ("PUT", "/keep.txt%20", None),
    ("MOVE", "/keep.txt", "/fs/keep.txt%2E"),
    ("DELETE", "/lib/..", None),
    ("DELETE", "/lib/../keep.txt", None),
    ("GET", "/./keep.txt", None),
    ("PUT", "/lib/./a.py", None),
]


def fs(name):
    return "/fs/" + "/".join(urllib.parse.quote(part, safe="") for part in name.split("/"))


def put(board, path, data, *options):
    body = os.path.join(board.tmp.name, "put.bin")
    with open(body, "wb") as f:
        f.write(data)
    return board.curl(path, "--path-as-is", "-g", "-X", "PUT", *options, data_file=body)[0]


def listing(board, folder):
    status, _, body, raw = board.curl(fs(folder) + "/" if folder else "/fs/", "-H", "Accept: application/json")
    wb.check(status == 200, raw)
    return {f["name"] for f in json.loads(body)["files"]}


def main():
    args = wb.bh.script_args()
    files = {"/code.py": b"print('ready')\n", "/keep.txt": KEEP, "/lib/a.py": LIB}
    with wb.WebBoard(args.brasswick, args.bk_flash, files) as board:
        board.wait_console(b"ready")
        board.wait_listening()
        for name in NAMES:
            folder, _, leaf = name.rpartition("/")
            if "." not in leaf:
                wb.check(board.curl(fs(name) + "/", "-X", "PUT")[0] == 201, "mkdir %r" % name)
                wb.check(leaf in listing(board, folder), "%r not listed" % name)
                continue
            data = ("the file %s\n" % name).encode()
            wb.check(put(board, fs(name), data) == 201, "PUT %r" % name)
            wb.check(board.curl(fs(name), "-g")[2] == data, "GET %r" % name)
            wb.check(leaf in listing(board, folder), "%r not listed: %r" % (name, listing(board, folder)))
            status = board.curl(fs(name), "-g", "-X", "MOVE", "-H", "X-Destination: " + fs(name + ".moved"))[0]
            wb.check(status == 201 and board.curl(fs(name + ".moved"), "-g")[2] == data, "MOVE %r" % name)
            wb.check(board.curl(fs(name + ".moved"), "-g", "-X", "DELETE")[0] == 204, "DELETE %r" % name)
            wb.check(leaf + ".moved" not in listing(board, folder), "%r stays" % name)
            wb.check(put(board, fs(name), data) == 201, "PUT %r again" % name)
        before = {"": listing(board, ""), "lib": listing(board, "lib")}
        for method, path, destination in REFUSED:
            options = ["--path-as-is", "-g", "-X", method]
            if destination is not None:
                options += ["-H", "X-Destination: " + destination]
            if method == "PUT":
                status = put(board, "/fs" + path, b"must not land\n", *options[2:4])
            else:
                status = board.curl("/fs" + path, *options)[0]
            wb.check(status == 400, "%s %s (to %s) answered %d" % (method, path, destination, status))
        wb.check(board.curl("/fs/keep.txt")[2] == KEEP and board.curl("/fs/lib/a.py")[2] == LIB,
                 "a refused request changed a file")
        after = {"": listing(board, ""), "lib": listing(board, "lib")}
        wb.check(after == before, "a refused request changed the drive: %r -> %r" % (before, after))
    return 0


if __name__ == "__main__":
    sys.exit(main())

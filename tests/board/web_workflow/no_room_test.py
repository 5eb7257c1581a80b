#!/usr/bin/env python3
"""The file API on a folder with no room for another entry, and on a full
drive, with curl: every request that needs a new entry there (the PUT of a
new file or over an old one, whose body goes into a file aside first, a
make-folder PUT, a MOVE into the folder) is answered 507 with the reason,
an upload that does not fit 413 with its own, and nothing changes (the
listing and the files as they were); a DELETE still frees what it names.
fsck.fat -n accepts the drive afterwards.

The program makes the drive so: a root folder whose every entry is used by
long names, then short ones; or a drive filled by one file, with a folder
whose last cluster is full of entries and that the drive cannot grow.

Usage: no_room_test.py --brasswick EXE --bk-flash EXE
"""
import json
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

NO_ROOM = b"No room for another entry: the folder or the volume is full."
TOO_LARGE = b"The volume has not enough free space for the file."

FILLS = """\
import os, time
def fill(folder, name):
    n = 0
    try:
        while True:
            open(folder + name % n, "w").close()
            n += 1
    except OSError:
        pass
    return n
os.mkdir("/sub")
with open("/sub/moved.txt", "w") as f:
    f.write("moved")
FILL
print("filled")
while True:
    time.sleep(0.1)
"""
# Every entry of the root folder used: long names (several entries each),
# then short ones for what is left.
ROOT_FULL = FILLS.replace("FILL", 'fill("/", "a rather long file name %03d.txt")\nfill("/", "S%d.TXT")')
# The drive filled by one file, then a folder filled until the drive has no
# cluster to grow it by.
DRIVE_FULL = FILLS.replace("FILL", """\
os.mkdir("/full")
with open("/big.bin", "wb") as f:
    try:
        while True:
            f.write(bytes(4096))
    except OSError:
        pass
try:
    while True:
        with open("/big.bin", "ab") as f:
            f.write(b"x")
except OSError:
    pass
fill("/full/", "F%d.TXT")""")

# A file of the full root folder.
OLD = "/fs/a%20rather%20long%20file%20name%20000.txt"
# (the drive, the request's path, curl's options, the status, the reason)
CASES = (
    (ROOT_FULL, "/fs/new.txt", ["-X", "PUT", "--data-binary", "new"], 507, NO_ROOM),
    (ROOT_FULL, OLD, ["-X", "PUT", "--data-binary", "over"], 507, NO_ROOM),
    (ROOT_FULL, "/fs/newdir/", ["-X", "PUT"], 507, NO_ROOM),
    (ROOT_FULL, "/fs/sub/moved.txt", ["-X", "MOVE", "-H", "X-Destination: /fs/moved.txt"], 507, NO_ROOM),
    (ROOT_FULL, OLD, ["-X", "MOVE", "-H", "X-Destination: /fs/a%20much%20longer%20name%20for%20the%20same%20file.txt"], 507,
     NO_ROOM),
    (DRIVE_FULL, "/fs/full/new.txt", ["-X", "PUT", "--data-binary", "new"], 507, NO_ROOM),
    (DRIVE_FULL, "/fs/new.txt", ["-X", "PUT", "--data-binary", "x" * 5000], 413, TOO_LARGE),
    (DRIVE_FULL, "/fs/newdir/", ["-X", "PUT"], 507, NO_ROOM),
    (DRIVE_FULL, "/fs/sub/moved.txt", ["-X", "MOVE", "-H", "X-Destination: /fs/full/moved.txt"], 507, NO_ROOM),
)


def tree(board, path="/"):
    """Every entry below path: (path, is a folder, size, modified)."""
    status, _, body, raw = board.curl("/fs" + path, "-H", "Accept: application/json")
    wb.check(status == 200, raw)
    found = []
    for entry in json.loads(body)["files"]:
        inner = path + entry["name"]
        found.append((inner, entry["directory"], entry["file_size"], entry["modified_ns"]))
        if entry["directory"]:
            found += tree(board, inner + "/")
    return found


def run(args, program, cases, delete):
    with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": program.encode()}) as board:
        board.wait_console(b"filled")
        board.wait_listening()
        before = tree(board)
        for _, path, options, status, reason in cases:
            got, headers, body, raw = board.curl(path, *options)
            case = "%s %s" % (options[1], path)
            wb.check(got == status and body == reason, "%s: answered %s" % (case, raw + body.decode(errors="replace")))
            wb.check(headers.get("content-length") == str(len(reason)), "%s: %s" % (case, raw))
            wb.check(tree(board) == before, "%s: the drive changed" % case)
            print("%s: %d with the reason, nothing changed" % (case, status))
        got, _, _, raw = board.curl(delete, "-X", "DELETE")
        wb.check(got == 204, "DELETE %s: answered %s" % (delete, raw))
        wb.check(len(tree(board)) == len(before) - 1, "DELETE %s left it" % delete)
        board.proc.send_signal(signal.SIGTERM)
        board.end_status()
        wb.fsck_clean(board.image)
        print("DELETE %s: removed; fsck.fat -n accepts the drive" % delete)


def main():
    args = wb.bh.script_args()
    for program, delete in ((ROOT_FULL, OLD), (DRIVE_FULL, "/fs/big.bin")):
        run(args, program, [case for case in CASES if case[0] is program], delete)
    return 0


if __name__ == "__main__":
    sys.exit(main())

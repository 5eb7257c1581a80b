#!/usr/bin/env python3
"""The file API on files the program holds open for reading.

- DELETE answers 204 and the file is gone; the program's next read of it
  raises OSError ENOENT, never bytes of the upload that takes its clusters.
- MOVE answers 201; the program reads on from the file under its new name.
- A PUT over a held file replaces it (201/204); the program's old record then
  raises ENOENT, and a new open reads the upload.
- A file held open for writing is still refused (409, with the reason) by DELETE, MOVE and PUT and
  keeps its bytes.
- While the program holds as many files open for reading as the volume
  takes, a GET of another file that exists fails with 500, not 404, and
  serves it once the program has closed them.
fsck.fat -n accepts the drive after.

Usage: files_held_for_reading_test.py --brasswick EXE --bk-flash EXE
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

PROGRAM = b"""\
import os, supervisor, time
supervisor.runtime.autoreload = False
def attempt(f, n):
    try:
        return repr(f.read(n))
    except OSError as e:
        return "OSError %d" % e.errno
gone = open("/gone.bin", "rb")
moved = open("/moved.bin", "rb")
replaced = open("/replaced.bin", "rb")
written = open("/written.bin", "wb")
written.write(b"the program's own")
print("first", gone.read(2), moved.read(2), replaced.read(2))
print("holding")
while "go.txt" not in os.listdir("/"):
    time.sleep(0.05)
print("gone", attempt(gone, 4))
print("moved", attempt(moved, 4))
print("replaced", attempt(replaced, 4))
with open("/replaced.bin", "rb") as f:
    print("new", f.read(4))
written.close()
with open("/written.bin", "rb") as f:
    print("written", f.read())
for f in (gone, moved, replaced):
    f.close()
held = []
for i in range(64):
    with open("/h%d" % i, "wb") as f:
        f.write(b"h")
    held.append(open("/h%d" % i, "rb"))
print("full")
while "go2.txt" not in os.listdir("/"):
    time.sleep(0.05)
for f in held:
    f.close()
print("done")
"""


def main():
    args = wb.bh.script_args()
    files = {"/code.py": PROGRAM, "/gone.bin": b"G" * 3000, "/moved.bin": b"M" * 3000,
             "/replaced.bin": b"R" * 3000, "/written.bin": b""}
    with wb.WebBoard(args.brasswick, args.bk_flash, files) as board:
        board.wait_console(b"holding")
        board.wait_listening()
        upload = os.path.join(board.tmp.name, "upload.bin")
        with open(upload, "wb") as f:
            f.write(b"U" * 6000)
        wb.check(board.curl("/fs/gone.bin", "-X", "DELETE")[0] == 204, "DELETE of a file held for reading")
        wb.check(board.curl("/fs/other.bin", "-X", "PUT", data_file=upload)[0] == 201, "upload after it")
        wb.check(board.curl("/fs/moved.bin", "-X", "MOVE", "-H", "X-Destination: /fs/lib/moved.bin")[0] == 201,
                 "MOVE of a file held for reading")
        wb.check(board.curl("/fs/replaced.bin", "-X", "PUT", data_file=upload)[0] in (201, 204),
                 "PUT over a file held for reading")
        for method, options in (("DELETE", ()), ("MOVE", ("-H", "X-Destination: /fs/lib/written.bin")),
                                ("PUT", ("--data-binary", "@" + upload))):
            status, _, body, _ = board.curl("/fs/written.bin", "-X", method, *options)
            wb.check((status, body) == (409, b"The program has the file open for writing."),
                     "%s of a file held for writing answered %d %r\n%s" % (method, status, body, board.transcript()))
        wb.check(board.curl("/fs/go.txt", "-X", "PUT", data_file=upload)[0] == 201, "the signal")
        board.wait_console(b"full")
        status = board.curl("/fs/written.bin")[0]
        wb.check(status == 500, "GET with the table of readers full answered %d" % status)
        wb.check(board.curl("/fs/go2.txt", "-X", "PUT", data_file=upload)[0] == 201, "the second signal")
        board.wait_console(b"done")
        status, _, body, _ = board.curl("/fs/written.bin")
        wb.check((status, body) == (200, b"the program's own"), "GET once they are closed: %d %r" % (status, body))
        lines = [line for line in board.transcript().decode(errors="replace").splitlines()
                 if line.split(" ")[0] in ("first", "gone", "moved", "replaced", "new", "written")]
        wb.check(lines == ["first b'GG' b'MM' b'RR'", "gone OSError 2", "moved b'MMMM'",
                           "replaced OSError 2", "new b'UUUU'", "written b\"the program's own\""], lines)
        board.stop()
        wb.fsck_clean(board.image)
    return 0


if __name__ == "__main__":
    sys.exit(main())

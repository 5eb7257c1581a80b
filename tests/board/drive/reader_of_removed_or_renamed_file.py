# board: fsck
# A file open for reading whose entry is removed, renamed or has its short
# name taken by another file: the reader never returns bytes of another
# file.  A removed file's next read fails (ENOENT) however the freed entry
# and clusters are used again; a renamed one reads on, and sees what is
# appended under its new name.
import os


def show(*args):
    print(*args)


def fill(path, byte, n):
    with open(path, "wb") as f:
        f.write(bytes([byte]) * n)


def fill_drive(path, byte):
    # Every free cluster, the removed file's too, so they are used again.
    chunk = bytes([byte]) * 512
    with open(path, "wb") as f:
        try:
            while True:
                f.write(chunk)
        except OSError as e:
            assert e.errno == 28


def try_read(f, n=4000):
    try:
        data = f.read(n)
        return "read %d bytes of %r" % (len(data), bytes(sorted(set(data))))
    except OSError as e:
        return "OSError %d" % e.errno


os.mkdir("/d")
# (name of the removed file, what takes its place)
for case, path, after in (
    ("same name", "/a.bin", lambda: fill_drive("/a.bin", 0x42)),
    ("other file", "/a.bin", lambda: fill_drive("/b.bin", 0x43)),
    ("long name", "/a long file name.bin", lambda: fill_drive("/a long file name.bin", 0x44)),
    ("in folder", "/d/a.bin", lambda: fill_drive("/d/a.bin", 0x45)),
    ("nothing", "/a.bin", lambda: None),
):
    fill(path, 0x41, 3000)
    r = open(path, "rb")
    show(case, "first", try_read(r, 10))
    os.remove(path)
    after()
    show(case, "after", try_read(r), try_read(r, 1))
    try:
        r.seek(0)
    except OSError as e:
        show(case, "seek OSError", e.errno)
    r.close()
    for leftover in (path, "/b.bin"):
        if leftover.split("/")[-1] in os.listdir("/" + "/".join(leftover.split("/")[1:-1])):
            os.remove(leftover)

# Renamed while open: the reader keeps its data and follows the new name.
fill("/r.bin", 0x52, 100)
r = open("/r.bin", "rb")
show("renamed first", try_read(r, 10))
os.rename("/r.bin", "/d/moved.bin")
with open("/d/moved.bin", "ab") as w:
    w.write(b"appended")
show("renamed after", try_read(r))
r.close()

# A long name's short alias freed by a rename and taken by a new file in
# the same place: the reader stays with its own file.
fill("/longer name one.bin", 0x31, 2000)
r = open("/longer name one.bin", "rb")
os.rename("/longer name one.bin", "/short.bin")
fill_drive("/longer name two.bin", 0x32)
show("alias", try_read(r, 4), try_read(r))
r.close()
os.remove("/longer name two.bin")

# One file open many times for reading; the file stays removable after
# they are closed.
fill("/many.bin", 0x4D, 10)
readers = [open("/many.bin", "rb") for _ in range(100)]
show("many", sum(len(f.read()) for f in readers))
for f in readers:
    f.close()
os.remove("/many.bin")
show("many removed", "many.bin" in os.listdir("/"))

# Files dropped without a close: their slots come back for new opens, also
# with the collector's own runs turned off.
import gc

for i in range(100):
    fill("/d/f%d" % i, 0x46, 1)
gc.disable()
print("dropped", sum(len(open("/d/f%d" % i, "rb").read()) for i in range(100)))

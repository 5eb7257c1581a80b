#!/usr/bin/env python3
"""The power is cut at every flash change of a program whose operations are
the hard cases of a whole update: a remove whose FAT sector reads all 0xFF
(a run of one-cluster files), a new file that may take the freed cluster,
an in-place rewrite over a block of 0xFF bytes, a directory with a name of
255 characters moved into a folder whose one cluster is full, a 12 KiB
rewrite inside a 24-block file, and the move back with the heap filled.
After each cut the board's next start, fsck.fat -n (lost clusters at
most) and the harness's FAT reader (held to mtools on the first cut) find
every file as one state of the program.

Every tenth change by default (--step 1, or the full run BK_FULL_TESTS=1,
takes each one).  The program runs once, recording its flash changes, and
each cut's image is made from that record (board_harness.RecordedRun); the
cuts are dealt to the rows of CTest in turn.

Usage: whole_operations_power_cut_test.py --brasswick EXE --bk-flash EXE [--step N] [--row K/N]
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

D = "/a/" + "D" * 255
E = "/b/" + "E" * 255
FF_OLD = b"\xff" * 512 + b"A" * 512
FF_NEW = b"B" * 1024
DOC_OLD = bytes(range(256)) * 48
DOC_NEW = DOC_OLD[:2000] + b"R" * 12288 + DOC_OLD[14288:]

# Run once before the cuts: the drive the program starts on.
SETUP = """\
import os
# The folder's clusters first, then one cluster for each file in a row,
# so the FAT sectors of those clusters hold end-of-chain marks only.
os.mkdir("/s")
for i in range(700):
    open("/s/s%%d.txt" %% i, "w").close()
for i in range(700):
    with open("/s/s%%d.txt" %% i, "w") as f:
        f.write("s%%d" %% i)
with open("/ff.bin", "wb") as f:
    f.write(%(ff_old)r)
with open("/doc.bin", "wb") as f:
    f.write(%(doc_old)r)
os.mkdir("/a")
os.mkdir("/b")
for i in range(14):
    open("/b/f%%d" %% i, "w").close()
os.mkdir(%(d)r)
with open(%(d)r + "/in.txt", "w") as f:
    f.write("inner")
print("setup done")
""" % {"ff_old": FF_OLD, "doc_old": DOC_OLD, "d": D}

PROGRAM = """\
import os
print("op", 0)
os.remove("/s/s500.txt")
print("op", 1)
with open("/new.txt", "w") as f:
    f.write("N" * 500)
print("op", 2)
with open("/ff.bin", "r+b") as f:
    f.write(b"B" * 1024)
print("op", 3)
os.rename(%(d)r, %(e)r)
print("op", 4)
with open("/doc.bin", "r+b") as f:
    f.seek(2000)
    f.write(b"R" * 12288)
print("op", 5)
hog = []
try:
    while True:
        hog.append(bytearray(4096))
except MemoryError:
    pass
try:
    while True:
        hog.append(bytearray(64))
except MemoryError:
    pass
del hog[-16:]  # room for the rename's path, no more
os.rename(%(e)r, %(d)r)
hog = None
print("op", 6)
""" % {"d": D, "e": E}


def states():
    """The program's states in order: (path: bytes or None) for each file
    it touches; the inner file's place tells where the directory is."""
    s = {"/s/s500.txt": b"s500", "/new.txt": None, "/ff.bin": FF_OLD, "/doc.bin": DOC_OLD,
         D + "/in.txt": b"inner", E + "/in.txt": None}
    result = [dict(s)]
    for change in ({"/s/s500.txt": None}, {"/new.txt": b""}, {"/new.txt": b"N" * 500}, {"/ff.bin": FF_NEW},
                   {D + "/in.txt": None, E + "/in.txt": b"inner"}, {"/doc.bin": DOC_NEW},
                   {D + "/in.txt": b"inner", E + "/in.txt": None}):
        s.update(change)
        result.append(dict(s))
    return result


def files_on(image, dest):
    """The files the program touches as mtools reads them, in one mcopy:
    {path: bytes or None}."""
    shutil.rmtree(dest, ignore_errors=True)
    os.mkdir(dest)
    sources = ["::" + path for path in ("/s/s500.txt", "/new.txt", "/ff.bin", "/doc.bin", "/a", "/b")]
    subprocess.run(["mcopy", "-s", "-n", "-i", image, *sources, dest], capture_output=True,
                   env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    found = {}
    for path in states()[0]:
        # The folders /a and /b land as folders, the files as their names.
        host = os.path.join(dest, os.path.basename(path) if path.count("/") == 1 or path.startswith("/s/")
                            else path[1:])
        found[path] = open(host, "rb").read() if os.path.isfile(host) else None
    return found


def files_read(image):
    """files_on() by the harness's FAT reader, for each cut (the sweep holds
    it to mtools on its first)."""
    with open(image, "rb") as f:
        volume = bh.FatVolume(f.read())
    return {path: volume.read(path) for path in states()[0]}


def main():
    args = bh.script_args(step=bh.sweep_stride(10))
    expected = states()
    with tempfile.TemporaryDirectory(prefix="whole-ops-power-cut-") as tmp:
        base = os.path.join(tmp, "base.bin")
        bh.make_image(args.bk_flash, base, {"/code.py": SETUP.encode()})
        run = bh.run_board(args.brasswick, base, cwd=tmp)
        assert b"setup done" in run.console, run.console[-500:]
        program = os.path.join(tmp, "code.py")
        with open(program, "w") as f:
            f.write(PROGRAM)
        subprocess.run([args.bk_flash, base, "put", program, "/code.py"], check=True, capture_output=True, env=bh.ENV)
        with open(base, "rb") as f:
            run = bh.RecordedRun(args.brasswick, f.read(), ["--port-resets=2"], tmp)
        assert run.exit_code == 0 and b"op 6" in run.console, (run.exit_code, run.console[-800:])
        run.check_a_cut()
        # The board's start is another test's: the sweep begins at the
        # program's first flash change.
        first = run.first_change_after(b"op 0")
        row, rows = args.row
        count = 0
        for cut, image, _ in bh.restarted_cuts(args.brasswick, run, tmp, bh.dealt_cuts(row - 1, rows, first, args.step)):
            found = files_read(image)
            if not count:
                assert files_on(image, os.path.join(tmp, "files")) == found, \
                    "power cut at change %d: mtools reads other files than the harness" % cut
            assert found in expected, "power cut at change %d: no state of the program: %r" % (
                cut, {p: None if c is None else c[:16] + b"... %d" % len(c) for p, c in found.items()})
            count += 1
        print("%d cuts of changes %d to %d (part %d of %d): ok" % (count, first, len(run.changes), row, rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The power is cut at every flash change of a program whose operations are
the hard cases of a whole update: a remove whose FAT sector reads all 0xFF
(a run of one-cluster files), a new file that may take the freed cluster,
an in-place rewrite over a block of 0xFF bytes, a directory with a name of
255 characters moved into a folder whose one cluster is full, a 12 KiB
rewrite inside a 24-block file, and the move back with the heap filled.
After each cut the board's next start, fsck.fat -n (lost clusters at
most) and bk-flash find every file as one state of the program.

Every tenth change by default (--step 1 takes each one).

Usage: whole_operations_power_cut_test.py --brasswick EXE --bk-flash EXE [--step N]
"""
import os
import shutil
import signal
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


def main():
    args = bh.script_args(step=bh.sweep_stride(10))
    expected = states()
    with tempfile.TemporaryDirectory(prefix="whole-ops-power-cut-") as tmp:
        base = os.path.join(tmp, "base.bin")
        bh.make_image(args.bk_flash, base, {"/code.py": SETUP.encode()})
        run = bh.run_board(args.brasswick, base, cwd=tmp, timeout=120)
        assert b"setup done" in run.console, run.console[-500:]
        program = os.path.join(tmp, "code.py")
        with open(program, "w") as f:
            f.write(PROGRAM)
        subprocess.run([args.bk_flash, base, "put", program, "/code.py"], check=True, capture_output=True, env=bh.ENV)
        image = os.path.join(tmp, "flash.bin")

        def cut_at(change):
            shutil.copyfile(base, image)
            cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt",
                   "--port-resets=2", "-flash_power_cut=%d" % change]
            return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, cwd=tmp, env=bh.ENV,
                                  timeout=120)

        # The board's start is another test's: the sweep begins at the
        # program's first flash change.
        low, high = 1, 1
        while b"op 0" not in cut_at(high).stdout:
            low, high = high, high * 2
        while low < high:
            middle = (low + high) // 2
            low, high = (low, middle) if b"op 0" in cut_at(middle).stdout else (middle + 1, high)
        cut = low - args.step
        while True:
            cut += args.step
            proc = cut_at(cut)
            if proc.returncode != -signal.SIGKILL:
                assert b"op 6" in proc.stdout, (proc.returncode, proc.stdout[-800:])
                break
            restart = bh.run_board(args.brasswick, image, ["--port-resets=1"], cwd=tmp)
            assert restart.exit_code == 0, restart.stderr
            context = "power cut at change %d" % cut
            try:
                bh.fsck_finds_only_lost_clusters(image)
            except AssertionError as e:
                raise AssertionError("%s: %s" % (context, e))
            found = {path: bh.drive_get(args.bk_flash, image, path) for path in expected[0]}
            assert found in expected, "%s: no state of the program: %r" % (
                context, {p: None if c is None else c[:16] + b"... %d" % len(c) for p, c in found.items()})
        print("cuts from change %d to %d: ok" % (low, cut))
    return 0


if __name__ == "__main__":
    sys.exit(main())

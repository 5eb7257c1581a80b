#!/usr/bin/env python3
"""Three volumes nested over Python block devices (the drive holds
/outer.img, that volume middle.img, that one inner.img), and the outermost
device fails once while the innermost volume writes a file (under the
inner device's N-th write); the program writes the failed part again and
closes the file.  A power cut at flash changes from the start of the file's
writes to its close, and a start of the board after it: fsck.fat -n finds
lost clusters at most on the drive and on every image (never FAT copies
that differ), and the file holds what the program wrote up to some point;
the run the cut missed leaves it whole.  The cuts are sampled (every
STRIDE-th change from the first after the set-up; --stride 1, or the full
run BK_FULL_TESTS=1, for all), a
row of CTest for each failing write.

Usage: nested_images_power_cut_test.py --brasswick EXE --bk-flash EXE [--stride N] [--row K/N]
"""
import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402

MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1")
CHUNK, CHUNKS = 512, 12
DATA = b"".join(bytes([65 + i]) * CHUNK for i in range(CHUNKS))
# Every STRIDE-th change is cut (--stride 1 cuts at every one).
STRIDE = 20
# The inner device's writes under which the outer one fails: the second FAT
# copy's, once after the file's first cluster and once after a later one.
FAILING_WRITES = (4, 14)
# No run makes this many changes: the sweep ends well before.
MOST_CHANGES = 5000

PROGRAM = """\
import os, storage
from file_block_device import FileBlockDevice
FAIL_AT = %r


class Flushing(FileBlockDevice):
    # A sync of the volume reaches the image file's own volume.
    def ioctl(self, op, arg):
        if op == 3:
            self.f.flush()
            return 0
        return super().ioctl(op, arg)


class Inner(Flushing):
    writes = 0

    def writeblocks(self, block, buf):
        self.writes += 1
        self.writing = True
        try:
            super().writeblocks(block, buf)
        finally:
            self.writing = False


class Outer(Flushing):
    def writeblocks(self, block, buf):
        if inner.writing and inner.writes == FAIL_AT:
            inner.writes += 1000
            raise OSError(5, "the outer device fails once")
        super().writeblocks(block, buf)


inner = None
for path in ("/outer", "/middle", "/inner"):
    os.mkdir(path)
storage.mount(storage.VfsFat(Outer(open("/outer.img", "r+b"), 512)), "/outer")
storage.mount(storage.VfsFat(Flushing(open("/outer/middle.img", "r+b"), 256)), "/middle")
inner = Inner(open("/middle/inner.img", "r+b"), 128)
inner.writing = False
storage.mount(storage.VfsFat(inner), "/inner")
print("START")


def again(call):
    while True:
        try:
            return call()
        except OSError as e:
            print("again after:", e)


with open("/inner/data.txt", "w") as f:
    for i in range(%d):
        again(lambda: f.write(chr(65 + i) * %d))
        again(f.flush)
print("CLOSED")
"""


def fat_image(path, size_kib, files):
    """A FAT image of size_kib KiB at `path` holding `files` ({name: path})."""
    subprocess.run(["mkfs.fat", "-C", path, str(size_kib)], check=True, capture_output=True)
    for name, src in files.items():
        subprocess.run(["mcopy", "-i", path, src, "::" + name], check=True, capture_output=True, env=MTOOLS)
    with open(path, "rb") as f:
        return f.read()


def checked(image, what, context):
    try:
        bh.fsck_finds_only_lost_clusters(image)
    except AssertionError as e:
        raise AssertionError("%s: %s: %s" % (context, what, e))


def inner_file(args, tmp, image, context):
    """The file on the innermost volume, each image checked on the way."""
    checked(image, "the drive", context)
    outer, middle, inner = (os.path.join(tmp, name) for name in ("outer.img", "middle.img", "inner.img"))
    with open(outer, "wb") as f:
        f.write(bh.drive_get(args.bk_flash, image, "/outer.img") or b"")
    checked(outer, "outer.img", context)
    for host, name, within in ((middle, "middle.img", outer), (inner, "inner.img", middle)):
        if os.path.exists(host):
            os.remove(host)
        subprocess.run(["mcopy", "-i", within, "::" + name, host], check=True, capture_output=True, env=MTOOLS)
        checked(host, name, context)
    got = subprocess.run(["mtype", "-i", inner, "::data.txt"], capture_output=True, env=MTOOLS)
    return got.stdout if got.returncode == 0 else b""


def base_image(args, tmp, fail_at):
    empty = os.path.join(tmp, "empty.img")
    inner = os.path.join(tmp, "inner.img")
    middle = os.path.join(tmp, "middle.img")
    outer = os.path.join(tmp, "outer.img")
    for path in (empty, inner, middle, outer):
        if os.path.exists(path):
            os.remove(path)
    fat_image(inner, 64, {})
    fat_image(middle, 128, {"inner.img": inner})
    outer_bytes = fat_image(outer, 256, {"middle.img": middle})
    with open(os.path.join(os.path.dirname(HERE), "lib", "file_block_device.py"), "rb") as f:
        device = f.read()
    base = os.path.join(tmp, "base.bin")
    program = PROGRAM % (fail_at, CHUNKS, CHUNK)
    bh.make_image(args.bk_flash, base, {"/code.py": program.encode(), "/outer.img": outer_bytes,
                                         "/lib/file_block_device.py": device})
    with open(base, "rb") as f:
        return f.read()


def cut_run(args, tmp, base, cut):
    """A run of the program from the base image, cut at flash change `cut`."""
    image = os.path.join(tmp, "flash.bin")
    with open(image, "wb") as f:
        f.write(base)
    cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt",
           "--display_headless", "--port-resets=2", "-flash_power_cut=%d" % cut]
    proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, cwd=tmp, env=bh.ENV, timeout=120)
    assert proc.returncode in (0, -signal.SIGKILL), "power cut at change %d: status %d" % (cut, proc.returncode)
    return image, proc


def first_change_of_the_writes(args, tmp, base):
    """The first flash change a run makes once the program has mounted the
    volumes (the cuts before it only show the set-up again)."""
    low, high = 1, MOST_CHANGES
    while low < high:
        middle = (low + high) // 2
        if b"START" in cut_run(args, tmp, base, middle)[1].stdout:
            high = middle
        else:
            low = middle + 1
    return low


def sweep(args, tmp, fail_at):
    base = base_image(args, tmp, fail_at)
    cut = first_change_of_the_writes(args, tmp, base)
    while cut < MOST_CHANGES:
        image, proc = cut_run(args, tmp, base, cut)
        context = "failing under write %d, power cut at change %d" % (fail_at, cut)
        if proc.returncode == 0:
            assert b"again after:" in proc.stdout and b"CLOSED" in proc.stdout, \
                "%s, no cut: %r" % (context, proc.stdout[-600:])
        restart = bh.run_board(args.brasswick, image, ["--port-resets=1"], cwd=tmp)
        assert restart.exit_code == 0, restart.stderr
        got = inner_file(args, tmp, image, context)
        if proc.returncode == 0:
            assert got == DATA, "%s, no cut: the file holds %d of %d bytes" % (context, len(got), len(DATA))
            return cut - 1
        assert DATA.startswith(got), "%s: the file holds %r" % (context, got[:40])
        cut += args.stride
    raise AssertionError("failing under write %d: every run was cut" % fail_at)


def main():
    args = bh.script_args(stride=bh.sweep_stride(STRIDE))
    with tempfile.TemporaryDirectory(prefix="nested-cut-") as tmp:
        for fail_at in bh.rows(args, FAILING_WRITES):
            print("failing under write %d: %d changes, no sampled cut leaves an image unsound" % (
                fail_at, sweep(args, tmp, fail_at)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

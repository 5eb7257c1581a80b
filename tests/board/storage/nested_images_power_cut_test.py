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
run BK_FULL_TESTS=1, for all), dealt in turn to PARTS rows of CTest for
each failing write.  The run is recorded once and each cut's image made
from its log (board_harness.RecordedRun).  The images and the file are
read by bk-flash and mtools without a cut and by the harness's FAT reader
after each cut.

Usage: nested_images_power_cut_test.py --brasswick EXE --bk-flash EXE [--stride N] [--row K/N]
"""
import os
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
# Each failing write's cuts are dealt to this many rows of CTest in turn.
PARTS = 3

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


def inner_file(tmp, image, context):
    """The file on the innermost volume, each image on the way checked by
    fsck.fat; the images are read in this process (the drive's once the
    board's start has finished what a cut left pending)."""
    with open(image, "rb") as f:
        within = f.read()
    for name in ("outer.img", "middle.img", "inner.img"):
        within = bh.fat_image_file(within, name, os.path.join(tmp, name), "%s: %s" % (context, name))
    return bh.FatVolume(within).read("data.txt") or b""


def inner_file_by_tools(args, tmp, image):
    """The file on the innermost volume as bk-flash and mtools copy it out:
    the reader's check."""
    outer, middle, inner = (os.path.join(tmp, name) for name in ("outer.img", "middle.img", "inner.img"))
    bh.image_file_on_the_drive(args.bk_flash, image, "/outer.img", tmp, "outer.img", "bk-flash")
    for host, name, within in ((middle, "middle.img", outer), (inner, "inner.img", middle)):
        os.remove(host)
        subprocess.run(["mcopy", "-i", within, "::" + name, host], check=True, capture_output=True, env=MTOOLS)
    return bh.fat_file(inner, "data.txt")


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


def sweep(args, tmp, fail_at, part, parts):
    """Cuts part `part` of `parts` of the sampled changes from the first
    once the volumes are mounted; the number of changes."""
    base = base_image(args, tmp, fail_at)
    run = bh.RecordedRun(args.brasswick, base, ["--port-resets=2"], tmp)
    name = "failing under write %d" % fail_at
    assert run.exit_code == 0 and b"again after:" in run.console and b"CLOSED" in run.console, \
        "%s, no cut: %r" % (name, run.console[-600:])
    run.check_a_cut()
    whole = os.path.join(tmp, "flash.bin")
    with open(whole, "wb") as f:
        f.write(run.final)
    got = inner_file(tmp, whole, name + ", no cut")
    assert got == DATA, "%s, no cut: the file holds %d of %d bytes" % (name, len(got), len(DATA))
    assert inner_file_by_tools(args, tmp, whole) == got, "%s, no cut: bk-flash and mtools read another file" % name
    # The cuts before the program mounts the volumes only show the set-up again.
    first = run.first_change_after(b"START")
    cuts = bh.dealt_cuts(part, parts, first, args.stride)
    for cut, image, _ in bh.restarted_cuts(args.brasswick, run, tmp, cuts):
        context = "%s, power cut at change %d" % (name, cut)
        got = inner_file(tmp, image, context)
        assert DATA.startswith(got), "%s: the file holds %r" % (context, got[:40])
    return len(run.changes)


def main():
    args = bh.script_args(stride=bh.sweep_stride(STRIDE))
    with tempfile.TemporaryDirectory(prefix="nested-cut-") as tmp:
        for fail_at, part in bh.rows(args, [(f, p) for f in FAILING_WRITES for p in range(PARTS)]):
            print("failing under write %d, cuts part %d of %d: %d changes, no cut leaves an image unsound" % (
                fail_at, part + 1, PARTS, sweep(args, tmp, fail_at, part, PARTS)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

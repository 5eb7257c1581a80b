#!/usr/bin/env python3
"""A power cut at every flash write or erase of the board's own making of a
drive, and of a rewrite on a drive of the earlier build's shape, leaves a
drive the next start mounts as the program left it before or after the
operation under way.

The parts (each set up once, then swept):
  earlier-drive  a drive of the earlier build's shape: its volume of 4056
                 sectors (the factory format stretched over the 16 KiB
                 before the scratch page, which this build's volume leaves
                 to the journal), full, holds /target.bin in the four
                 sectors 4022-4025, two of them in the volume's last 16 KiB;
                 the program rewrites it in place by one 2048-byte write;
  earlier-grow   a drive of the earlier build's shape with room: the program
                 rewrites the one-sector /grow.bin from byte 13 by one
                 1000-byte write, which replaces its cluster with a copy and
                 grows it by a second one, then closes it;
  earlier-spread a full drive of the earlier shape: the program rewrites
                 the 16-sector /spread.bin in place by one 4000-byte write
                 from byte 100, which the journal's 7 sectors take in
                 parts, each a longer start of the write;
  earlier-mixed  a full drive of the earlier shape: the program holds two
                 16-sector files open and rewrites them in turn, each write
                 from the middle of a sector to the middle of another, one
                 over bytes an earlier write of it changed: each write is
                 whole, each file in any of its states;
  fresh-mixed    the same on a full drive of this build's shape;
  erase          storage.erase_filesystem() on a drive holding files of the
                 user: the drive is formatted and given its first files;
  erase-held     the same with two files open for writing (a new one
                 written, /keep.txt written over in part), which the reset
                 closes before the erase: swept over the closes and the
                 erase's start (the erase itself is the erase part's).

After each cut the board starts once (ending before code.py runs); that
start must finish or drop what the cut left pending, and make a drive
whose making the cut ended.  Then fsck.fat -n finds at most lost clusters,
mtools reads every file and folder as a state of the program (for erase:
the old drive or the factory drive bk-flash mkfs makes), and bk-flash
lists the drive.

Usage: drive_making_power_cut_sweep.py --brasswick EXE --bk-flash EXE --part NAME [--jobs N] [--first N] [--last N]
"""
import argparse
import itertools
import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import power_cut_sweep as pcs  # noqa: E402

EARLIER_VOLUME_SECTORS = 4056
TARGET_SECTOR = 4022
OLD = b"O" * 2048
NEW = b"N" * 2048

EARLIER_PROGRAM = """\
import os
DATA_SECTOR = %(data)d
TARGET_CLUSTER = %(target)d - DATA_SECTOR + 2


def next_cluster():
    # The drive's clusters are taken in a row from 2.
    s = os.statvfs("/")
    return 2 + s[2] - s[3]


def setup():
    with open("/fill1.bin", "wb") as f:
        for _ in range(TARGET_CLUSTER - next_cluster()):
            f.write(b"a" * 512)
    with open("/target.bin", "wb") as f:
        f.write(%(old)r)
    with open("/fill2.bin", "wb") as f:
        try:
            while True:
                f.write(b"b" * 512)
        except OSError:
            pass
    print("setup done", next_cluster(), os.statvfs("/")[3])


if "target.bin" not in os.listdir("/"):
    setup()
else:
    print("op rewrite")
    with open("/target.bin", "r+b") as f:
        f.write(%(new)r)
    print("op end")
"""

GROW_OLD = b"o" * 512
GROW_NEW = GROW_OLD[:13] + b"N" * 1000
GROW_PROGRAM = """\
import os
if "grow.bin" not in os.listdir("/"):
    with open("/grow.bin", "wb") as f:
        f.write(%(old)r)
    print("setup done")
else:
    print("op rewrite")
    with open("/grow.bin", "r+b") as f:
        f.seek(13)
        f.write(b"N" * 1000)
    print("op end")
"""

# The end of a setup that fills the drive to its last cluster.
FILL_REST = """\
    with open("/fill.bin", "wb") as f:
        try:
            while True:
                f.write(b"f" * 512)
        except OSError:
            pass
    print("setup done", os.statvfs("/")[3])
"""

SPREAD_OLD = b"s" * 8192
SPREAD_AT = 100
SPREAD_NEW = b"W" * 4000
SPREAD_PROGRAM = """\
import os
if "spread.bin" not in os.listdir("/"):
    with open("/spread.bin", "wb") as f:
        f.write(%(old)r)
%(fill)selse:
    print("op rewrite")
    with open("/spread.bin", "r+b") as f:
        f.seek(%(at)d)
        f.write(%(new)r)
    print("op end")
"""

# The writes of the mixed parts, in order: (file, position, bytes).
MIXED_FILES = {"/ma.bin": b"a" * 8192, "/mb.bin": b"b" * 8192}
MIXED_WRITES = [("/ma.bin", 300, b"1" * 1200), ("/mb.bin", 1000, b"2" * 1500), ("/ma.bin", 400, b"3" * 100),
                ("/mb.bin", 2500, b"4" * 50), ("/ma.bin", 4700, b"5" * 2000), ("/mb.bin", 3000, b"6" * 4000),
                ("/ma.bin", 700, b"7" * 300)]
# The most sectors of a file one part of a journaled write on a drive of the
# earlier shape takes (its journal holds 7 with the directory's).
EARLIER_PART_SECTORS = 6
MIXED_PROGRAM = """\
import os
if "ma.bin" not in os.listdir("/"):
    for name, data in %(files)r.items():
        with open(name, "wb") as f:
            f.write(data)
%(fill)selse:
    print("op mixed")
    held = {name: open(name, "r+b") for name in %(files)r}
    for name, at, data in %(writes)r:
        held[name].seek(at)
        held[name].write(data)
    for f in held.values():
        f.close()
    print("op end")
"""

ERASE_PROGRAM = """\
import os
import storage
if "keep.txt" in os.listdir("/"):
    print("op erase")
    storage.erase_filesystem()
"""
KEEP = b"kept\n" * 300
HELD = b"H" * 2000
KEEP_NEW = b"K" * 1024 + KEEP[1024:]
ERASE_HELD_PROGRAM = """\
import os
import storage
if "keep.txt" in os.listdir("/"):
    print("op held")
    held = open("/held.txt", "wb")
    held.write(%(held)r)
    keep = open("/keep.txt", "r+b")
    keep.write(%(keep)r)
    print("op erase")
    storage.erase_filesystem()
""" % {"held": HELD, "keep": KEEP_NEW[:1024]}


def bk_flash(args, *cmd):
    return subprocess.run([args.bk_flash, *cmd], capture_output=True, env=pcs.bh.ENV, timeout=120)


def put(args, image, tmp, files):
    for path, data in files.items():
        host = os.path.join(tmp, "put.bin")
        with open(host, "wb") as f:
            f.write(data)
        proc = bk_flash(args, image, "put", host, path)
        assert proc.returncode == 0, proc.stderr


def earlier_image(args, base):
    """A drive of the earlier build's shape: the factory format of this
    build with the volume's size set to the drive's 4056 sectors (the FAT's
    12 sectors hold their entries too).  Answers its first data sector."""
    assert bk_flash(args, base, "mkfs").returncode == 0
    with open(base, "r+b") as f:
        boot = bytearray(f.read(512))
        rsvd, nfats, rootent, total, fatsz = (struct.unpack_from("<H", boot, 14)[0], boot[16],
                                              struct.unpack_from("<H", boot, 17)[0],
                                              struct.unpack_from("<H", boot, 19)[0],
                                              struct.unpack_from("<H", boot, 22)[0])
        data = rsvd + nfats * fatsz + rootent * 32 // 512
        assert total < EARLIER_VOLUME_SECTORS and (EARLIER_VOLUME_SECTORS - data + 2) * 3 // 2 <= fatsz * 512
        struct.pack_into("<H", boot, 19, EARLIER_VOLUME_SECTORS)
        f.seek(0)
        f.write(boot)
    return data


def set_up(args, tmp, base, program):
    """Puts the program on the drive and runs its setup."""
    put(args, base, tmp, {"/code.py": program.encode()})
    proc = pcs.run(pcs.board_cmd(args, base), tmp)
    assert proc.returncode == 0 and b"setup done" in proc.stdout, "the setup failed:\n%s\n%s" % (
        proc.stdout.decode("utf-8", "replace")[-3000:], proc.stderr.decode("utf-8", "replace")[-2000:])
    fsck = subprocess.run(["fsck.fat", "-n", base], capture_output=True, text=True)
    assert fsck.returncode == 0, "setup: fsck.fat -n:\n" + fsck.stdout + fsck.stderr
    return proc


def earlier_base(args, tmp):
    """A full drive of the earlier build's shape.  Answers the image and the
    states."""
    base = os.path.join(tmp, "base.bin")
    data = earlier_image(args, base)
    program = EARLIER_PROGRAM % {"data": data, "target": TARGET_SECTOR, "old": OLD, "new": NEW}
    proc = set_up(args, tmp, base, program)
    # The setup prints the next cluster and the free ones: the drive is full.
    assert re.search(rb"setup done \d+ 0\r?$", proc.stdout, re.M), proc.stdout[-300:]
    with open(base, "rb") as f:
        volume = pcs.Volume(f.read())
    sectors = [volume.sector(c) // 512 for c in volume.chain(volume.lookup("/target.bin")[0])]
    assert sectors == list(range(TARGET_SECTOR, TARGET_SECTOR + 4)), "setup: /target.bin lies in %s" % sectors
    start, complaints = pcs.mtools_tree(base, os.path.join(tmp, "start"))
    assert not complaints and start["/target.bin"] == OLD, complaints
    after = dict(start, **{"/target.bin": NEW})
    return base, {"start": [start], "rewrite": [start, after], "end": [after]}


def earlier_grow_base(args, tmp):
    """A drive of the earlier build's shape with room, holding /grow.bin.
    Answers the image and the states."""
    base = os.path.join(tmp, "base.bin")
    earlier_image(args, base)
    set_up(args, tmp, base, GROW_PROGRAM % {"old": GROW_OLD})
    start, complaints = pcs.mtools_tree(base, os.path.join(tmp, "start"))
    assert not complaints and start["/grow.bin"] == GROW_OLD, complaints
    after = dict(start, **{"/grow.bin": GROW_NEW})
    return base, {"start": [start], "rewrite": [start, after], "end": [after]}


def earlier_spread_base(args, tmp):
    """A full drive of the earlier build's shape holding /spread.bin.
    Answers the image and the states: the rewrite may stop after any of
    the write's sectors, never with a later one new and an earlier old."""
    base = os.path.join(tmp, "base.bin")
    earlier_image(args, base)
    program = SPREAD_PROGRAM % {"old": SPREAD_OLD, "at": SPREAD_AT, "new": SPREAD_NEW, "fill": FILL_REST}
    proc = set_up(args, tmp, base, program)
    assert re.search(rb"setup done 0\r?$", proc.stdout, re.M), proc.stdout[-300:]
    start, complaints = pcs.mtools_tree(base, os.path.join(tmp, "start"))
    assert not complaints and start["/spread.bin"] == SPREAD_OLD, complaints
    new = SPREAD_OLD[:SPREAD_AT] + SPREAD_NEW + SPREAD_OLD[SPREAD_AT + len(SPREAD_NEW):]
    parts = [dict(start, **{"/spread.bin": new[:end] + SPREAD_OLD[end:]})
             for end in range(512, SPREAD_AT + len(SPREAD_NEW), 512)]
    after = dict(start, **{"/spread.bin": new})
    return base, {"start": [start], "rewrite": [start] + parts + [after], "end": [after]}


def mixed_base(args, tmp, earlier):
    """A full drive (of the earlier or this build's shape) holding the mixed
    parts' files.  Answers the image and the states: each file after any
    number of its writes, whatever the other's; on the earlier shape a write
    too long for its journal may also stop after any sector it covers."""
    base = os.path.join(tmp, "base.bin")
    if earlier:
        earlier_image(args, base)
    else:
        assert bk_flash(args, base, "mkfs").returncode == 0
    program = MIXED_PROGRAM % {"files": MIXED_FILES, "writes": MIXED_WRITES, "fill": FILL_REST}
    proc = set_up(args, tmp, base, program)
    assert re.search(rb"setup done 0\r?$", proc.stdout, re.M), proc.stdout[-300:]
    start, complaints = pcs.mtools_tree(base, os.path.join(tmp, "start"))
    assert not complaints and all(start[name] == data for name, data in MIXED_FILES.items()), complaints
    each = {}
    for name, data in MIXED_FILES.items():
        each[name] = [data]
        for path, at, new in MIXED_WRITES:
            if path != name:
                continue
            end = at + len(new)
            if earlier and (end - 1) // 512 - at // 512 + 1 > EARLIER_PART_SECTORS:
                each[name] += [data[:at] + new[:cut - at] + data[cut:] for cut in range(at // 512 * 512 + 512, end, 512)]
            data = data[:at] + new + data[end:]
            each[name].append(data)
    names = list(MIXED_FILES)
    mixed = [dict(start, **dict(zip(names, combo))) for combo in itertools.product(*(each[n] for n in names))]
    end = dict(start, **{name: states[-1] for name, states in each.items()})
    return base, {"start": [start], "mixed": mixed, "end": [end]}


def erase_base(args, tmp, program=ERASE_PROGRAM):
    """A drive with files of the user and the program that erases it; the
    states: that drive, or the factory drive bk-flash makes (each as a
    start leaves it, with its /boot_out.txt)."""
    base = os.path.join(tmp, "base.bin")
    pcs.bh.make_image(args.bk_flash, base, {"/code.py": program.encode(), "/keep.txt": KEEP,
                                            "/lib/mod.py": b"X = 1\n"})
    factory = os.path.join(tmp, "factory.bin")
    assert bk_flash(args, factory, "mkfs").returncode == 0
    trees = []
    for image in (base, factory):
        assert pcs.run(start_cmd(args, image), tmp).returncode == 0
        tree, complaints = pcs.mtools_tree(image, image + ".tree")
        assert not complaints and "/boot_out.txt" in tree, complaints
        trees.append(tree)
    old, new = trees
    return base, {"start": [old], "erase": [old, new], "end": [new]}


def erase_held_base(args, tmp):
    """The erase's drive and program with two files held open; before the
    erase the reset closes each, new or old whichever the other is."""
    base, states = erase_base(args, tmp, ERASE_HELD_PROGRAM)
    old, new = states["start"][0], states["end"][0]
    closed = [dict(old, **{"/held.txt": held, "/keep.txt": keep})
              for held in (b"", HELD) for keep in (KEEP, KEEP_NEW)]
    return base, {"start": [old], "held": [old] + closed[:1], "erase": [old, dict(old, **{"/keep.txt": KEEP_NEW})]
                  + closed + [new], "end": [new]}


def start_cmd(args, image):
    """A start of the board that ends before code.py runs."""
    return pcs.board_cmd(args, image)[:-1] + ["--port-resets=1"]


# Each part's set-up, what the console shows once its workload has begun
# its last operation, and what it shows once that has ended (None: the
# end of the run): the erase ends in the reset, whose start is the next
# start's, not the erase's.
PARTS = {"earlier-drive": (earlier_base, "op end", None), "earlier-grow": (earlier_grow_base, "op end", None),
         "earlier-spread": (earlier_spread_base, "op end", None),
         "earlier-mixed": (lambda args, tmp: mixed_base(args, tmp, True), "op end", None),
         "fresh-mixed": (lambda args, tmp: mixed_base(args, tmp, False), "op end", None),
         "erase": (erase_base, "op erase", "Board ID:"),
         "erase-held": (erase_held_base, "op erase", "Board ID:")}


class Sweep(pcs.Sweep):
    """The cuts of one part on its set-up image; each checked after the
    board's next start."""

    def __init__(self, args, tmp):
        self.args = args
        self.tmp = tmp
        make_base, self.FINISHED, self.again = PARTS[args.part]
        self.base, self.states = make_base(args, tmp)

    def past_workload(self, console):
        return self.again is not None and self.again in console.partition(self.FINISHED)[2]

    def check(self, image, work, allowed):
        """What is wrong with a cut drive after the board's next start."""
        start = pcs.run(start_cmd(self.args, image), work)
        log = (start.stdout + start.stderr).decode("utf-8", "replace")
        faults = []
        if start.returncode != 0 or "could not be finished" in log:
            faults.append("the next start (status %d): %s" % (start.returncode, log.strip()[-1500:]))
        faults += ["fsck.fat: " + line for line in pcs.fsck_findings(image)]
        found, complaints = pcs.read_tree(image)
        faults += complaints
        if not pcs.is_state(found, allowed):
            faults += pcs.difference(found, allowed)
        listing = bk_flash(self.args, image, "ls", "/")
        if listing.returncode != 0 or listing.stderr:
            faults.append("bk-flash ls: " + listing.stderr.decode("utf-8", "replace").strip())
        return faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brasswick", required=True)
    ap.add_argument("--bk-flash", required=True)
    ap.add_argument("--part", choices=sorted(PARTS), required=True)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--first", type=int, default=1)
    ap.add_argument("--last", type=int, default=0)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="drive-making-sweep-") as tmp:
        return 0 if pcs.sweep_cuts(args, Sweep(args, tmp)) else 1


if __name__ == "__main__":
    sys.exit(main())

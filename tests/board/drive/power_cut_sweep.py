#!/usr/bin/env python3
"""A power cut at every flash write or erase of a workload whose operations
are each hard to keep whole leaves, once bk-flash has finished what the cut
left pending, a drive that fsck.fat -n finds at worst lost clusters in, and
every file and folder as the program left it before or after the operation
under way.

The operations, in parts that run as tests of their own (each set up once,
then swept):
  remove       a file is removed whose FAT entry lies in a FAT sector of
               only 0xFFF entries (its bytes all read 0xFF, as erased flash);
               then new-file: a file is made, written and closed (it takes
               the freed cluster);
  ff-rewrite   a file of 512 bytes 0xFF and 512 bytes 'A' is rewritten in
               place with 1024 bytes 'B';
  dir-rename   a directory with a 255-character name holding one file is
               moved to another 255-character name in a folder whose one
               cluster is full;
  doc-rewrite  a 24-block file is rewritten in place by one 12 KiB write;
  heap-rename  with the heap filled (bytearrays until MemoryError, kept),
               the same move of another such directory;
  three-files  on a drive filled to its last cluster (so no write goes to a
               fresh copy), three 14-block files open at once, each
               rewritten in place by one write, then closed: together they
               pass the journal's room, each alone fits it.
The setup places the clusters so that each case is what it says (the folder
and the clusters its new entries take lie in different FAT sectors, the
moved name's entries span three directory sectors); the test checks that on
the image before the sweep.

The sweep cuts the power in the middle of write or erase N for every N from
1 until a run ends without a cut: the workload runs once, recording its
flash changes, and each cut's image and console are made from that record
(board_harness.RecordedRun), checked once against a real cut.  After each
cut bk-flash puts a file on
the drive (finishing a flash rewrite the cut left pending with the board's
own journal code, as the board's next start does, and saving the image),
fsck.fat -n checks the image, and mtools copies off every folder and file,
which must be a state of the program.  The operation under way is the last
whose "op" line the board printed.  A failure names the cut, the operation,
fsck.fat's lines and each wrong file with its bytes (as runs COUNT*HEX).

Usage: power_cut_sweep.py --brasswick EXE --bk-flash EXE [--part NAME] [--jobs N] [--first N] [--last N]
(without --part, every part in turn; --first and --last limit the cuts.)
"""
import argparse
import concurrent.futures
import itertools
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

# The clusters of the drive the setup fills, by number (FAT12, one 512-byte
# sector per cluster, 341.33 FAT entries per FAT sector): the files /sNNN.txt
# take 341..682, whose entries are exactly the FAT's second sector; the
# folder /b ends at 1023, the last entry of the FAT's third sector, so the
# clusters the dir-rename takes (1024 on) lie in the next one.
S_FIRST = 341
S_COUNT = 342
B_CLUSTER = 1023
TARGET = "/s171.txt"
# The files three-files rewrites: blocks each, old and new bytes.
M_FILES = ["/m%d.bin" % i for i in range(3)]
M_BLOCKS = 14
M_OLD = [bytes([48 + i]) * (M_BLOCKS * 512) for i in range(3)]
M_NEW = [bytes([78 + i]) * (M_BLOCKS * 512) for i in range(3)]
LONG = {"a": "D" * 255, "b": "E" * 255, "c": "F" * 255, "d": "G" * 255}


# The program: the setup on its first run, then the part's operations.
PROGRAM = """\
import os
LONG = %(long)r
S_FIRST = %(s_first)d
S_COUNT = %(s_count)d
B_CLUSTER = %(b_cluster)d
TARGET = %(target)r
OPS = %(ops)r
FULL = %(full)r
M_BLOCKS = %(m_blocks)d
AFTER = %(after)r


def next_cluster():
    # The drive's clusters are taken in a row from 2: the next one is
    # the first after the taken ones.
    s = os.statvfs("/")
    return 2 + s[2] - s[3]


def fill(path, upto):
    n = upto - next_cluster()
    with open(path, "wb") as f:
        for _ in range(n):
            f.write(b"f" * 512)


def folder(path, fillers):
    os.mkdir(path)
    for i in range(fillers):
        open("%%s/p%%02d.txt" %% (path, i), "wb").close()


def setup():
    fill("/fill1.bin", S_FIRST)
    for i in range(S_COUNT):
        with open("/s%%03d.txt" %% i, "wb") as f:
            f.write(bytes([65 + i // 26]) * 20 + bytes([97 + i %% 26]) * 20)
    with open("/ff.bin", "wb") as f:
        f.write(b"\\xff" * 512 + b"A" * 512)
    with open("/doc.bin", "wb") as f:
        for i in range(24):
            f.write(bytes([97 + i]) * 512)
    # The moved names start at entry 14, so their 21 entries span three sectors.
    for d, inner in (("/a", b"I"), ("/c", b"J")):
        folder(d, 12)
        os.mkdir(d + "/" + LONG[d[1]])
        with open(d + "/" + LONG[d[1]] + "/in.txt", "wb") as f:
            f.write(inner * 300)
    folder("/d", 14)
    fill("/fill2.bin", B_CLUSTER)
    folder("/b", 14)
    if FULL:
        # The file bk-flash puts after each cut, made here so that it finds
        # its cluster on the full drive.
        with open(AFTER[0], "wb") as f:
            f.write(AFTER[1])
        for i in range(3):
            with open("/m%%d.bin" %% i, "wb") as f:
                f.write(bytes([48 + i]) * (M_BLOCKS * 512))
        with open("/fill3.bin", "wb") as f:
            for _ in range(os.statvfs("/")[3]):
                f.write(b"f" * 512)
    print("setup done")


def fill_heap():
    # The rename itself needs a few hundred bytes for its paths: a reserve
    # made first is given back once the heap is full.
    reserve = [bytearray(2048)]
    held = []
    size = 16384
    while size >= 16:
        try:
            held.append(bytearray(size))
        except MemoryError:
            size //= 2
    reserve.pop()
    return held


def remove():
    os.remove(TARGET)


def new_file():
    with open("/new.txt", "wb") as f:
        f.write(b"N" * 100)


def ff_rewrite():
    with open("/ff.bin", "r+b") as f:
        f.seek(0)
        f.write(b"B" * 1024)


def dir_rename():
    os.rename("/a/" + LONG["a"], "/b/" + LONG["b"])


def doc_rewrite():
    doc = b"".join(bytes([65 + i]) * 512 for i in range(24))
    with open("/doc.bin", "r+b") as f:
        f.write(doc)


def three_files():
    files = [open("/m%%d.bin" %% i, "r+b") for i in range(3)]
    for i, f in enumerate(files):
        f.write(bytes([78 + i]) * (M_BLOCKS * 512))
    for f in files:
        f.close()


# The first operation of the run: the flash page cache is not yet taken, so
# with the heap full the drive stages in its scratch page.
def heap_rename():
    src, dst = "/c/" + LONG["c"], "/d/" + LONG["d"]
    held = fill_heap()
    os.rename(src, dst)
    del held


STEPS = {"remove": remove, "new-file": new_file, "ff-rewrite": ff_rewrite, "dir-rename": dir_rename,
         "doc-rewrite": doc_rewrite, "heap-rename": heap_rename,
         "three-files": three_files}
if "s000.txt" not in os.listdir("/"):
    setup()
else:
    for op in OPS:
        print("op", op)
        STEPS[op]()
    print("op end")
"""


def runs(data):
    """The bytes shown as COUNT*HEX for each run of one byte."""
    return ",".join("%d*%02x" % (len(list(group)), b) for b, group in itertools.groupby(data))


def move(tree, src, dst):
    return {(dst + p[len(src):] if p == src or p.startswith(src + "/") else p): v for p, v in tree.items()}


DOC = b"".join(bytes([65 + i]) * 512 for i in range(24))
# What each operation does to the drive's tree: the trees it passes through
# (within it, after it).
CHANGES = {
    "remove": lambda tree: [{p: v for p, v in tree.items() if p != TARGET}],
    "new-file": lambda tree: [dict(tree, **{"/new.txt": b""}), dict(tree, **{"/new.txt": b"N" * 100})],
    "ff-rewrite": lambda tree: [dict(tree, **{"/ff.bin": b"B" * 1024})],
    "dir-rename": lambda tree: [move(tree, "/a/" + LONG["a"], "/b/" + LONG["b"])],
    "doc-rewrite": lambda tree: [dict(tree, **{"/doc.bin": DOC})],
    "heap-rename": lambda tree: [move(tree, "/c/" + LONG["c"], "/d/" + LONG["d"])],
    # Each file old or new, whichever others are.
    "three-files": lambda tree: [dict(tree, **dict(zip(M_FILES, combo)))
                                 for combo in itertools.product(*zip(M_OLD, M_NEW))][1:],
}
PARTS = {"remove": ("remove", "new-file"), "ff-rewrite": ("ff-rewrite",), "dir-rename": ("dir-rename",),
         "doc-rewrite": ("doc-rewrite",), "heap-rename": ("heap-rename",), "three-files": ("three-files",)}
# Parts whose setup fills the drive.
FULL_PARTS = {"three-files"}


def program_states(start, ops):
    """The drive's trees the program passes through: {op: trees}, the trees
    allowed while op is under way (before it, within it, after it).  A tree
    maps each path to DIR or to the file's bytes."""
    tree = start
    states = {"start": [tree]}
    for op in ops:
        states[op] = [tree] + CHANGES[op](tree)
        tree = states[op][-1]
    states["end"] = [tree]
    return states


# --- the image as a FAT12 volume, for checking the setup ---

class Volume:
    def __init__(self, image):
        self.d = image
        bps, spc, res, nfats, rootent, total, _media, fatsz = struct.unpack_from("<HBHBHHBH", image, 11)
        assert bps == 512 and spc == 1, "setup: the drive's clusters are not one 512-byte sector"
        self.fat = image[res * 512:(res + fatsz) * 512]
        self.root = (res + nfats * fatsz) * 512
        self.rootent = rootent
        self.data = self.root + rootent * 32
        self.clusters = total - self.data // 512

    def entry(self, c):
        o = c * 3 // 2
        v = self.fat[o] | self.fat[o + 1] << 8
        return v >> 4 if c & 1 else v & 0xFFF

    @staticmethod
    def fat_sectors(c):
        """The FAT sectors holding cluster c's entry."""
        o = c * 3 // 2
        return {o // 512, (o + 1) // 512}

    def chain(self, c):
        out = []
        while 2 <= c < 0xFF8:
            out.append(c)
            c = self.entry(c)
        return out

    def sector(self, c):
        return self.data + (c - 2) * 512

    def slots(self, cluster):
        """The offsets of a directory's entries (cluster 0: the root's)."""
        if cluster == 0:
            return [self.root + i * 32 for i in range(self.rootent)]
        return [self.sector(c) + i * 32 for c in self.chain(cluster) for i in range(16)]

    def entries(self, cluster):
        """(name, first cluster, the sectors its entries lie in) of each
        entry of a directory."""
        found = []
        lfn = []
        places = []
        for off in self.slots(cluster):
            e = self.d[off:off + 32]
            if e[0] == 0:
                break
            places.append(off)
            if e[0] == 0xE5:
                lfn, places = [], []
            elif e[11] == 0x0F:
                lfn.insert(0, (e[1:11] + e[14:26] + e[28:32]).decode("utf-16-le").split("\0")[0])
            else:
                short = e[0:8].decode("latin-1").rstrip() + "." + e[8:11].decode("latin-1").rstrip()
                found.append(("".join(lfn) or short.rstrip(".").lower(), struct.unpack_from("<H", e, 26)[0],
                              {p // 512 for p in places}))
                lfn, places = [], []
        return found

    def lookup(self, path):
        """The first cluster of a path and the sectors of its entries."""
        cluster, sectors = 0, set()
        for part in path.strip("/").split("/"):
            match = [(c, s) for name, c, s in self.entries(cluster) if name == part]
            assert match, "setup: %s is not on the drive" % path
            cluster, sectors = match[0]
        return cluster, sectors


def check_setup(image, drive_full):
    """The cases are what they say on the image before the sweep."""
    v = Volume(image)
    free = [c for c in range(2, v.clusters + 2) if v.entry(c) == 0]
    if drive_full:
        for path in M_FILES:
            assert len(v.chain(v.lookup(path)[0])) == M_BLOCKS, "setup: %s is not %d blocks" % (path, M_BLOCKS)
        assert not free, "setup: the drive has %d free clusters" % len(free)
        return
    target = v.lookup(TARGET)[0]
    s_fat = Volume.fat_sectors(target)
    assert len(s_fat) == 1 and v.fat[min(s_fat) * 512:min(s_fat) * 512 + 512] == b"\xff" * 512, \
        "setup: %s's FAT entry is not in a FAT sector of only 0xFFF entries" % TARGET
    ff = v.lookup("/ff.bin")[0]
    assert v.d[v.sector(ff):v.sector(ff) + 512] == b"\xff" * 512, "setup: /ff.bin's first block is not all 0xFF"
    assert len(v.chain(v.lookup("/doc.bin")[0])) == 24, "setup: /doc.bin is not 24 blocks"
    # The allocator takes the first free cluster from the start of the
    # drive: new-file the target's once it is freed, a move the first two
    # free ones (or the next two, after the other move).
    assert free[0] == B_CLUSTER + 1 > target, "setup: the free clusters start at %d, not after /b" % free[0]
    taken = {"b": free[:2], "d": free[:4]}
    for src, dst in (("a", "b"), ("c", "d")):
        folder = v.lookup("/" + dst)[0]
        full = all(v.d[off] not in (0, 0xE5) for off in v.slots(folder))
        assert len(v.chain(folder)) == 1 and full, "setup: /%s is not one full cluster" % dst
        new_sectors = set().union(*(Volume.fat_sectors(c) for c in taken[dst]))
        assert not Volume.fat_sectors(folder) & new_sectors, \
            "setup: /%s's FAT entry shares a FAT sector with the clusters the move takes" % dst
        sectors = v.lookup("/%s/%s" % (src, LONG[src]))[1]
        assert len(sectors) == 3, "setup: the entries of /%s's long name span %d sectors" % (src, len(sectors))


# --- running the board ---

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")
DIR = bh.FatVolume.DIR
# The file bk-flash puts after each cut.
AFTER = ("/after.txt", b"put by bk-flash after the cut\n")


def board_cmd(args, image, extra=()):
    """One run of /code.py (the first clean-up is boot.py's)."""
    return [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--display_headless",
            "--port-resets=2", *extra]


def run(cmd, cwd):
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, cwd=cwd, env=bh.ENV, timeout=120)


def read_tree(image):
    """Every folder and file of the drive as the harness's FAT reader finds
    them, for each cut (a sweep checks drive_tree() reads the same on its
    set-up): {path: DIR or the file's bytes}; and what it could not read."""
    with open(image, "rb") as f:
        data = f.read()
    try:
        return bh.FatVolume(data).tree(), []
    except AssertionError as e:
        return {}, ["reading the drive: %s" % e]


def mtools_tree(image, dest):
    """drive_tree(), which the reader's tree of the same image must match."""
    tree, complaints = drive_tree(image, dest)
    assert read_tree(image) == (tree, complaints), "the harness's FAT reader reads another tree than mtools"
    return tree, complaints


def is_state(found, allowed):
    """Whether the tree `found` is one of the trees `allowed`: a look-up by
    the trees' items (their bytes hashed once each), not a comparison of
    every file of every allowed tree."""
    keys = _STATE_KEYS.get(id(allowed))
    if keys is None or keys[0] is not allowed:
        keys = _STATE_KEYS[id(allowed)] = (allowed, {frozenset(tree.items()) for tree in allowed})
    return frozenset(found.items()) in keys[1]


_STATE_KEYS = {}


def drive_tree(image, dest):
    """Every folder and file of the drive as mtools reads them: {path: DIR
    or the file's bytes}; and mcopy's complaints."""
    proc = subprocess.run(["mcopy", "-s", "-n", "-i", image, "::/", dest], capture_output=True, text=True,
                          env=MTOOLS_ENV, timeout=120)
    tree = {}
    for top, dirs, files in os.walk(dest):
        for name in dirs:
            tree["/" + os.path.relpath(os.path.join(top, name), dest)] = DIR
        for name in files:
            with open(os.path.join(top, name), "rb") as f:
                tree["/" + os.path.relpath(os.path.join(top, name), dest)] = f.read()
    complaints = [line for line in proc.stderr.splitlines() if line.strip()]
    if proc.returncode != 0 and not complaints:
        complaints = ["exit status %d" % proc.returncode]
    return tree, ["mcopy: " + line for line in complaints]


def fsck_findings(image):
    """fsck.fat -n's lines that report more than lost clusters."""
    proc = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True, timeout=120)
    ok = re.compile(r"(fsck\.fat .*|Reclaimed \d+ unused clusters? \(\d+ bytes\)\.|Leaving filesystem unchanged\.|"
                    + re.escape(image) + r": \d+ files, \d+/\d+ clusters)$")
    bad = [line for line in proc.stdout.splitlines() + proc.stderr.splitlines() if line.strip() and
           not ok.match(line.strip())]
    if proc.returncode not in (0, 1) and not bad:
        bad = ["exit status %d" % proc.returncode]
    return bad


def describe(path, value):
    if value is None:
        return "%s missing" % path
    if value is DIR:
        return "%s (a folder)" % path
    shown = runs(value) if len(list(itertools.groupby(value))) * 8 <= len(value) else repr(value)
    return "%s bytes %s" % (path, (shown if len(shown) < 300 else shown[:297] + "...") or "(none)")


def difference(found, allowed):
    """What is wrong in `found`: each path that differs from the closest of
    the allowed trees, with what it held there and in the others."""
    closest = min(allowed, key=lambda tree: sum(found.get(p) != tree.get(p) for p in set(found) | set(tree)))
    lines = []
    for path in sorted(set(found) | set(closest)):
        if found.get(path) != closest.get(path):
            expected = []
            for tree in allowed:
                text = describe(path, tree.get(path)).split(" ", 1)[1]
                if text not in expected:
                    expected.append(text)
            lines.append("got %s; expected %s" % (describe(path, found.get(path)), " or ".join(expected)))
    return lines


class Sweep:
    """The cuts of one part's operations on one set-up image."""

    # What the console shows once a run without a cut has done its work.
    FINISHED = "op end"

    def __init__(self, args, tmp, ops, full):
        self.args = args
        self.tmp = tmp
        self.after = os.path.join(tmp, "after.txt")
        with open(self.after, "wb") as f:
            f.write(AFTER[1])
        self.base = make_base(args, tmp, ops, full)
        start, complaints = mtools_tree(self.base, os.path.join(tmp, "start"))
        assert not complaints, "setup: %s" % complaints
        start.pop(AFTER[0], None)
        self.states = program_states(start, ops)

    def record(self):
        """Runs the workload once from the set-up image, recording its
        flash changes, from which each cut's image is made."""
        with open(self.base, "rb") as f:
            self.run = bh.RecordedRun(self.args.brasswick, f.read(), ["--port-resets=2"], self.tmp)
        self.run.check_a_cut()

    def cut(self, n):
        """Cuts the power at change n; answers None when the run ends before
        it, else (the operation under way, what is wrong)."""
        work = os.path.join(self.tmp, "cut%d" % n)
        os.mkdir(work)
        try:
            # One image file per thread, written over in place for each cut.
            image = os.path.join(self.tmp, "flash-%d.bin" % threading.get_ident())
            if n > len(self.run.changes):
                console = self.run.console
                with open(image, "wb") as f:
                    f.write(self.run.final)
            else:
                console = self.run.write_cut(n, image)
            console = bh.TITLE.sub(b"", console).decode("utf-8", "replace")
            if n > len(self.run.changes) or self.past_workload(console):
                assert self.run.exit_code == 0, "the run without a cut ended with status %d:\n%s" % (
                    self.run.exit_code, self.run.stderr[-2000:])
                assert self.FINISHED in console, "the workload did not finish:\n%s" % console[-3000:]
                faults = self.check(image, work, self.states["end"])
                assert not faults, "the run without a cut:\n    %s" % "\n    ".join(faults)
                return None
            assert "Traceback" not in console, "cut %d: the workload failed:\n%s" % (n, console[-3000:])
            ops = re.findall(r"^op (\S+)\r?$", console, re.M)
            op = ops[-1] if ops else "start"
            return op, self.check(image, work, self.states[op])
        finally:
            shutil.rmtree(work)

    def past_workload(self, console):
        """Whether a run the cut ended had done its work already."""
        return False

    def check(self, image, work, allowed):
        """What is wrong with a cut drive: bk-flash puts a file (finishing
        with the board's journal code what the cut left pending), fsck.fat
        -n checks it, mtools reads every file."""
        put = subprocess.run([self.args.bk_flash, image, "put", self.after, AFTER[0]], capture_output=True,
                             text=True, env=bh.ENV, timeout=120)
        if put.returncode != 0:
            return ["bk-flash put: " + put.stderr.strip()]
        faults = ["fsck.fat: " + line for line in fsck_findings(image)]
        found, complaints = read_tree(image)
        faults += complaints
        if found.pop(AFTER[0], None) != AFTER[1]:
            faults.append("bk-flash's %s does not read back" % AFTER[0])
        if not is_state(found, allowed):
            faults += difference(found, allowed)
        return faults


def make_base(args, tmp, ops, full):
    """The set-up image, checked."""
    base = os.path.join(tmp, "base.bin")
    program = PROGRAM % {"long": LONG, "s_first": S_FIRST, "s_count": S_COUNT, "b_cluster": B_CLUSTER,
                         "target": TARGET, "ops": ops, "full": full, "m_blocks": M_BLOCKS,
                         "after": AFTER}
    bh.make_image(args.bk_flash, base, {"/code.py": program.encode()})
    proc = run(board_cmd(args, base), tmp)
    assert proc.returncode == 0 and b"setup done" in proc.stdout, "the setup failed:\n%s\n%s" % (
        proc.stdout.decode("utf-8", "replace")[-3000:], proc.stderr.decode("utf-8", "replace")[-2000:])
    with open(base, "rb") as f:
        check_setup(f.read(), full)
    fsck = subprocess.run(["fsck.fat", "-n", base], capture_output=True, text=True)
    assert fsck.returncode == 0, "setup: fsck.fat -n:\n" + fsck.stdout + fsck.stderr
    return base


def spans(numbers):
    """"2-5, 8" for [2, 3, 4, 5, 8]."""
    out = []
    for n in numbers:
        if out and out[-1][1] == n - 1:
            out[-1][1] = n
        else:
            out.append([n, n])
    return ", ".join(str(a) if a == b else "%d-%d" % (a, b) for a, b in out)


def sweep_part(args, ops, full):
    """Sweeps the cuts of one part; prints what it found; answers whether
    every cut left a state of the program."""
    with tempfile.TemporaryDirectory(prefix="power-cut-sweep-") as tmp:
        return sweep_cuts(args, Sweep(args, tmp, ops, full))


def sweep_cuts(args, sweep):
    """Cuts at every change (every stride-th outside the full run) from
    args.first (to args.last, or until a run ends without a cut), args.jobs
    at a time; prints what the cuts found;
    answers whether every cut left a state of the program."""
    cuts = {}      # op -> the cuts during it
    failures = {}  # (op, faults) -> the cuts that found them
    stride = bh.sweep_stride()
    n = args.first
    done = False
    sweep.record()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        while not done:
            batch = list(range(n, n + 4 * args.jobs * stride, stride))
            if args.last:
                batch = [m for m in batch if m <= args.last]
                done = not batch or batch[-1] + stride > args.last
            for m, result in zip(batch, pool.map(sweep.cut, batch)):
                if result is None:
                    done = True
                    continue
                op, faults = result
                cuts.setdefault(op, []).append(m)
                if faults:
                    failures.setdefault((op, tuple(faults)), []).append(m)
            n += len(batch) * stride
    for op, numbers in cuts.items():
        failed = sum(len(ns) for (o, _), ns in failures.items() if o == op)
        print("%-12s cuts %-9s %3d left the drive in no state of the program" % (op, spans(numbers), failed))
    for (op, faults), numbers in sorted(failures.items(), key=lambda item: item[1][0]):
        print("cut %s, during %s:\n    %s" % (spans(numbers), op, "\n    ".join(faults)))
    return not failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brasswick", required=True)
    ap.add_argument("--bk-flash", required=True)
    ap.add_argument("--part", choices=sorted(PARTS))
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--first", type=int, default=1)
    ap.add_argument("--last", type=int, default=0)
    args = ap.parse_args()
    parts = [args.part] if args.part else PARTS
    results = [sweep_part(args, PARTS[part], part in FULL_PARTS) for part in parts]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())

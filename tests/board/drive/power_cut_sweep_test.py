#!/usr/bin/env python3
"""A power cut at every flash write or erase of a workload whose operations
are each hard to keep whole leaves, after bk-flash and the next start, a
drive that fsck.fat -n finds at worst lost clusters in, and every file and
folder as the program left it before or after the operation under way.

The workload (set up once, then swept):
  remove       a file is removed whose FAT entry lies in a FAT sector of
               only 0xFFF entries (its bytes all read 0xFF, as erased flash);
  new-file     a file is made, written and closed (it takes the freed cluster);
  ff-rewrite   a file of 512 bytes 0xFF and 512 bytes 'A' is rewritten in
               place with 1024 bytes 'B';
  dir-rename   a directory with a 255-character name holding one file is
               moved to another 255-character name in a folder whose one
               cluster is full;
  doc-rewrite  a 24-block file is rewritten in place by one 12 KiB write;
  reload       the program reloads, so that the next run starts with the
               heap empty and the flash page cache given back;
  heap-rename  with the heap filled (bytearrays until MemoryError, kept),
               the same move as dir-rename of another such directory.
The setup places the clusters so that each case is what it says (the folder
and the clusters its new entries take lie in different FAT sectors, the
moved name's entries span three directory sectors); the test checks that on
the image before the sweep.

The sweep cuts the power in the middle of write or erase N for every N from
1 until a run ends without a cut.  After each cut bk-flash puts the checker
program on the drive (finishing a flash rewrite the cut left pending),
fsck.fat -n checks the image, and the next start runs the checker, which
lists every file of the drive (with its bytes, shown as runs COUNT*HEX,
where the workload touches it).

Usage: power_cut_sweep_test.py --brasswick EXE --bk-flash EXE [--jobs N] [--first N] [--last N]
"""
import concurrent.futures
import itertools
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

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
LONG = {"a": "D" * 255, "b": "E" * 255, "c": "F" * 255, "d": "G" * 255}


PROGRAM = """\
import os
import supervisor
LONG = %(long)r
S_FIRST = %(s_first)d
S_COUNT = %(s_count)d
B_CLUSTER = %(b_cluster)d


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


def workload():
    doc = b"".join(bytes([65 + i]) * 512 for i in range(24))
    print("op remove")
    os.remove("/s171.txt")
    print("op new-file")
    with open("/new.txt", "wb") as f:
        f.write(b"N" * 100)
    print("op ff-rewrite")
    with open("/ff.bin", "r+b") as f:
        f.seek(0)
        f.write(b"B" * 1024)
    print("op dir-rename")
    os.rename("/a/" + LONG["a"], "/b/" + LONG["b"])
    print("op doc-rewrite")
    with open("/doc.bin", "r+b") as f:
        f.write(doc)
    # The next run starts with the heap empty and the flash page cache given back.
    print("op reload")
    supervisor.reload()


def heap_workload():
    src, dst = "/c/" + LONG["c"], "/d/" + LONG["d"]
    print("op heap-rename")
    held = fill_heap()
    os.rename(src, dst)
    held = None
    print("op end")


if "s000.txt" not in os.listdir("/"):
    setup()
elif "new.txt" not in os.listdir("/"):
    workload()
elif LONG["c"] in os.listdir("/c"):
    heap_workload()
""" % {"long": LONG, "s_first": S_FIRST, "s_count": S_COUNT, "b_cluster": B_CLUSTER}

# Lists every folder and file of the drive but the program's own: the bytes
# (as runs) of each file the workload touches, the size of the others, and
# the error of each it cannot read.
CHECKER = b"""\
import os
READ = ("/s171.txt", "/new.txt", "/ff.bin", "/doc.bin", "/a/", "/b/", "/c/", "/d/")


def runs(data):
    # Whole blocks of one byte are compared at once: the files are long runs.
    out = []
    for k in range(0, len(data), 512):
        block = data[k:k + 512]
        i = 0
        while i < len(block):
            j = len(block) if block[i:] == bytes([block[i]]) * (len(block) - i) else i + 1
            while j < len(block) and block[j] == block[i]:
                j += 1
            if out and out[-1][1] == block[i]:
                out[-1][0] += j - i
            else:
                out.append([j - i, block[i]])
            i = j
    return ",".join("%d*%02x" % (n, b) for n, b in out)


def walk(path):
    try:
        names = sorted(os.listdir(path))
    except OSError as e:
        print("E", path, e.errno)
        return
    for name in names:
        full = path.rstrip("/") + "/" + name
        if full in ("/code.py", "/boot_out.txt"):
            continue
        try:
            st = os.stat(full)
            if st[0] & 0x4000:
                print("D", full)
                walk(full)
            elif [p for p in READ if full.startswith(p)]:
                with open(full, "rb") as f:
                    print("F", full, runs(f.read()))
            else:
                print("S", full, st[6])
        except OSError as e:
            print("E", full, e.errno)


walk("/")
print("CHECKED")
"""



def runs(data):
    """The bytes as the checker shows them: COUNT*HEX for each run of one byte."""
    return ",".join("%d*%02x" % (len(list(group)), b) for b, group in itertools.groupby(data))


def move(tree, src, dst):
    return {(dst + p[len(src):] if p == src or p.startswith(src + "/") else p): v for p, v in tree.items()}


def program_states(start):
    """The drive's trees the program passes through: {op: trees}, the trees
    allowed while op is under way (before it, within it, after it).  A tree maps each path to "dir" or to its bytes
    as runs."""
    tree = dict(start)
    states = [("start", [tree])]

    def step(op, *trees):
        states.append((op, [tree] + list(trees)))
        return trees[-1]

    tree = step("remove", {p: v for p, v in tree.items() if p != TARGET})
    tree = step("new-file", dict(tree, **{"/new.txt": ""}), dict(tree, **{"/new.txt": runs(b"N" * 100)}))
    tree = step("ff-rewrite", dict(tree, **{"/ff.bin": runs(b"B" * 1024)}))
    tree = step("dir-rename", move(tree, "/a/" + LONG["a"], "/b/" + LONG["b"]))
    doc = b"".join(bytes([65 + i]) * 512 for i in range(24))
    tree = step("doc-rewrite", dict(tree, **{"/doc.bin": runs(doc)}))
    states.append(("reload", [tree]))
    tree = step("heap-rename", move(tree, "/c/" + LONG["c"], "/d/" + LONG["d"]))
    states.append(("end", [tree]))
    return dict(states)


# --- the image as a FAT12 volume, for checking the setup ---

class Volume:
    def __init__(self, image):
        self.d = image
        (self.bps, self.spc, res, nfats, rootent, _total, _media,
         fatsz) = struct.unpack_from("<HBHBHHBH", image, 11)
        assert self.bps == 512 and self.spc == 1, "the drive is not one 512-byte sector a cluster"
        self.fat = image[res * 512:(res + fatsz) * 512]
        self.root = (res + nfats * fatsz) * 512
        self.data = self.root + rootent * 32
        self.rootent = rootent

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

    def entries(self, cluster):
        """(name, first cluster, attribute, [(sector offset, index)] of its
        entries) of a directory (0: the root); and the number of used slots."""
        if cluster == 0:
            slots = [(self.root + i * 32) for i in range(self.rootent)]
        else:
            slots = [self.sector(c) + i * 32 for c in self.chain(cluster) for i in range(16)]
        found = []
        lfn = []
        places = []
        used = 0
        for off in slots:
            e = self.d[off:off + 32]
            if e[0] == 0:
                break
            used += 1
            places.append(off)
            if e[0] == 0xE5:
                lfn, places = [], []
                continue
            if e[11] == 0x0F:
                part = (e[1:11] + e[14:26] + e[28:32]).decode("utf-16-le")
                lfn.insert(0, part.split("\0")[0])
                continue
            short = e[0:8].decode("latin-1").rstrip() + ("." + e[8:11].decode("latin-1").rstrip()
                                                          if e[8:11].strip() else "")
            name = "".join(lfn) if lfn else short.lower()
            found.append((name, struct.unpack_from("<H", e, 26)[0], e[11], {p // 512 for p in places}))
            lfn, places = [], []
        return found, used

    def lookup(self, path):
        cluster, attr, sectors = 0, 0x10, set()
        for part in path.strip("/").split("/"):
            for name, c, a, s in self.entries(cluster)[0]:
                if name == part:
                    cluster, attr, sectors = c, a, s
                    break
            else:
                raise AssertionError("setup: %s is not on the drive" % path)
        return cluster, attr, sectors


def check_setup(image):
    """The cases are what they say on the image before the sweep."""
    v = Volume(image)
    s_fat = Volume.fat_sectors(v.lookup(TARGET)[0])
    assert len(s_fat) == 1 and v.fat[min(s_fat) * 512:min(s_fat) * 512 + 512] == b"\xff" * 512, \
        "setup: %s's FAT entry is not in a FAT sector of only 0xFFF entries" % TARGET
    ff = v.lookup("/ff.bin")[0]
    assert v.d[v.sector(ff):v.sector(ff) + 512] == b"\xff" * 512, "setup: /ff.bin's first block is not all 0xFF"
    assert len(v.chain(v.lookup("/doc.bin")[0])) == 24, "setup: /doc.bin is not 24 blocks"
    free = [c for c in range(2, len(v.fat) * 2 // 3) if v.entry(c) == 0]
    # What the allocator takes, in the workload's order, from the first free
    # cluster on: the target's (new-file), the next two (dir-rename), the
    # two after them (heap-rename).
    taken = {"b": free[:2], "d": free[2:4]}
    assert free[0] == B_CLUSTER + 1, "setup: the free clusters start at %d, not after /b" % free[0]
    for src, dst in (("a", "b"), ("c", "d")):
        folder = v.lookup("/" + dst)[0]
        assert len(v.chain(folder)) == 1 and v.entries(folder)[1] == 16, "setup: /%s is not one full cluster" % dst
        new_sectors = set().union(*(Volume.fat_sectors(c) for c in taken[dst]))
        assert not Volume.fat_sectors(folder) & new_sectors, \
            "setup: /%s's FAT entry shares a FAT sector with the clusters the move takes" % dst
        sectors = v.lookup("/%s/%s" % (src, LONG[src]))[2]
        assert len(sectors) == 3, "setup: the entries of /%s's long name span %d sectors" % (src, len(sectors))


# --- running the board ---

# The workload's two runs of /code.py.
WORKLOAD_RUN = ["--port-resets=3"]


def board_cmd(args, image, extra=("--port-resets=2",)):
    """One run of /code.py (after the clean-up of boot.py's), or as `extra` says."""
    return [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--display_headless",
            *extra]


def run(cmd, cwd):
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, cwd=cwd, env=bh.ENV, timeout=120)


def read_tree(args, image, cwd):
    """The checker's listing of the drive: {path: "dir", "error ERRNO",
    "size N" or its bytes as runs}, and what went wrong (None when nothing
    did)."""
    proc = run(board_cmd(args, image), cwd)
    console = bh.TITLE.sub(b"", proc.stdout).decode("utf-8", "replace")
    tree = {}
    for line in console.splitlines():
        parts = line.split(" ")
        if parts[0] == "D" and len(parts) == 2:
            tree[parts[1]] = "dir"
        elif parts[0] == "F" and len(parts) in (2, 3):
            tree[parts[1]] = parts[2] if len(parts) == 3 else ""
        elif parts[0] in ("E", "S") and len(parts) == 3:
            tree[parts[1]] = ("error " if parts[0] == "E" else "size ") + parts[2]
    if proc.returncode == 0 and "CHECKED" in console:
        return tree, None
    return tree, "the checker failed (status %d):\n%s\n%s" % (
        proc.returncode, console[-1500:], proc.stderr.decode("utf-8", "replace")[-1500:])


def fsck_findings(image):
    """fsck.fat -n's lines that report more than lost clusters."""
    proc = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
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
    if value == "dir":
        return "%s (a folder)" % path
    if value.startswith("error "):
        return "%s unreadable (errno %s)" % (path, value[6:])
    if value.startswith("size "):
        return "%s of %s bytes" % (path, value[5:])
    shown = value if len(value) < 120 else value[:117] + "..."
    return "%s bytes %s" % (path, shown or "(empty)")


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
    """The cuts of one workload on one set-up image."""

    def __init__(self, args, tmp):
        self.args = args
        self.tmp = tmp
        self.checker = os.path.join(tmp, "check.py")
        with open(self.checker, "wb") as f:
            f.write(CHECKER)
        self.base = make_base(args, tmp)
        probe = os.path.join(tmp, "probe.bin")
        shutil.copyfile(self.base, probe)
        self.put_checker(probe)
        start, failed = read_tree(args, probe, tmp)
        assert not failed, "setup: " + failed
        self.states = program_states(start)

    def put_checker(self, image):
        """Puts the checker on the drive as /code.py; bk-flash's complaint, if any."""
        put = subprocess.run([self.args.bk_flash, image, "put", self.checker, "/code.py"], capture_output=True,
                             text=True)
        return None if put.returncode == 0 else "bk-flash put: " + put.stderr.strip()

    def check(self, image, work):
        """fsck.fat's findings and the checker's tree of the drive."""
        faults = ["fsck.fat: " + line for line in fsck_findings(image)]
        found, failed = read_tree(self.args, image, work)
        if failed:
            faults.append(failed)
        return faults, found

    def cut(self, n):
        """Cuts the power at change n; answers None when the run ends before
        it, else (the operation under way, what is wrong)."""
        work = os.path.join(self.tmp, "cut%d" % n)
        os.mkdir(work)
        try:
            image = os.path.join(work, "flash.bin")
            shutil.copyfile(self.base, image)
            proc = run(board_cmd(self.args, image, WORKLOAD_RUN + ["-flash_power_cut=%d" % n]), work)
            console = bh.TITLE.sub(b"", proc.stdout).decode("utf-8", "replace")
            if proc.returncode == 0:
                assert "op end" in console, "the workload did not finish:\n%s" % console[-3000:]
                return None
            assert proc.returncode == -signal.SIGKILL, "cut %d: the board ended with status %d:\n%s\n%s" % (
                n, proc.returncode, console[-2000:], proc.stderr.decode("utf-8", "replace")[-2000:])
            assert "Traceback" not in console, "cut %d: the workload failed:\n%s" % (n, console[-3000:])
            ops = re.findall(r"^op (\S+)\r?$", console, re.M)
            op = ops[-1] if ops else "start"
            failed = self.put_checker(image)
            if failed:
                return op, [failed]
            faults, found = self.check(image, work)
            if found not in self.states[op]:
                faults = faults + difference(found, self.states[op])
            return op, faults
        finally:
            shutil.rmtree(work)


def make_base(args, tmp):
    """The set-up image, checked."""
    base = os.path.join(tmp, "base.bin")
    bh.make_image(args.bk_flash, base, {"/code.py": PROGRAM.encode()})
    proc = run(board_cmd(args, base), tmp)
    assert proc.returncode == 0 and b"setup done" in proc.stdout, "the setup failed:\n%s\n%s" % (
        proc.stdout.decode("utf-8", "replace")[-3000:], proc.stderr.decode("utf-8", "replace")[-2000:])
    with open(base, "rb") as f:
        check_setup(f.read())
    bad = fsck_findings(base)
    assert not bad and "Reclaimed" not in " ".join(bad), "setup: fsck.fat:\n%s" % "\n".join(bad)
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


def main():
    args = bh.script_args(jobs=2, first=1, last=0)
    with tempfile.TemporaryDirectory(prefix="power-cut-sweep-") as tmp:
        sweep = Sweep(args, tmp)
        cuts = {}      # op -> the cuts during it
        failures = {}  # (op, faults) -> the cuts that found them
        n = args.first
        done = False
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            while not done:
                batch = list(range(n, n + 4 * args.jobs))
                if args.last:
                    batch = [m for m in batch if m <= args.last]
                    done = not batch or batch[-1] == args.last
                for m, result in zip(batch, pool.map(sweep.cut, batch)):
                    if result is None:
                        done = True
                        continue
                    op, faults = result
                    cuts.setdefault(op, []).append(m)
                    if faults:
                        failures.setdefault((op, tuple(faults)), []).append(m)
                n += len(batch)
        for op, numbers in cuts.items():
            failed = sum(len(ns) for (o, _), ns in failures.items() if o == op)
            print("%-12s cuts %-9s %3d left the drive in no state of the program" % (op, spans(numbers), failed))
        for (op, faults), numbers in sorted(failures.items(), key=lambda item: item[1][0]):
            print("cut %s, during %s:\n    %s" % (spans(numbers), op, "\n    ".join(faults)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A device call stopped by Ctrl-C or by the board's end is not a failed
device: the operation raises the stop, but the file stays usable, and its
close (the program's or the end's clean-up) writes every byte earlier
writes accepted and the finished part of the cut one, leaving no cluster
owned by nothing (fsck.fat -n clean) and no chain longer than the size.

A stopped close still ends the file; the volume settles what it left before
it is next read or changed.

Rows: a Python device that raises KeyboardInterrupt at a chosen call (cut
writes, a cut read with unflushed bytes, a cut close, a `with` block's
close cut at each of its calls and the file opened again); removals, a rewrite from empty, renames and the label stopped
at each of their calls, by KeyboardInterrupt and by OSError from the
device (done whole or not at all, their clusters freed, also by an unmount
that follows); a growing write whose device fails, settled by its close,
and a close whose device fails, settled by the volume, also when a change
of the file or its folder or a settling that fails again comes first (an
unmount that cannot settle it raises the failure); readers of a name a
stopped rename left that the volume then removes; a straddling FAT12 entry
a stopped write left half written; Ctrl-C during card reads and card
writes, and over and over while a program works on card files; the board's end during long card writes and cutting a Python
device's call that never returns.

Usage: stopped_device_calls_keep_files_test.py --brasswick EXE --bk-flash EXE
"""
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

LIB = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lib")
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")

# A RAM device that raises STOP at its N-th read or write.
STOPPING = b"""\
import gc, os, storage
from ram_block_device import RAMBlockDevice

class Stopping(RAMBlockDevice):
    reads = writes = -1
    def readblocks(self, block, buf):
        self.reads -= 1
        if self.reads == 0:
            raise STOP
        super().readblocks(block, buf)
    def writeblocks(self, block, buf):
        self.writes -= 1
        if self.writes == 0:
            raise STOP
        super().writeblocks(block, buf)
"""

# Each case writes a file on a volume of its own over a device that raises
# KeyboardInterrupt at its N-th read or write; the volume is then kept on the
# drive as /cutK.img for fsck.fat.
STOPPING_DEVICE = STOPPING.replace(b"raise STOP", b"raise KeyboardInterrupt") + b"""\

def stopped(call):
    try:
        call()
    except KeyboardInterrupt:
        return True
    return False

# (name, what is written and flushed, what is written after, the cut
# operation's kind, its call number, its data, what is written after the
# cut)
os.mkdir("/v")
CASES = (
    ("write cut in its third block", b"A" * 3000, b"B" * 1000, "write", 3, b"C" * 20000, b""),
    ("write cut at a new cluster", b"A" * 1024, b"", "write", 1, b"C" * 4096, b""),
    ("write cut at the file's start", b"", b"", "write", 1, b"C" * 4096, b""),
    ("write cut in its last block", b"A" * 700, b"B" * 100, "write", 9, b"C" * 4000, b""),
    ("read cut, bytes not flushed", b"A" * 20000, b"B" * 3000, "read", 3, None, b""),
    ("close cut", b"A" * 5000, b"B" * 5, "close", 1, None, b""),
    ("os.sync cut", b"A" * 5000, b"B" * 5, "sync", 1, None, b""),
) + tuple(("write cut at its call %d, then more" % n, b"A" * 1000, b"", "write", n, b"C" * 5000, b"Z" * 700)
          for n in range(1, 5))
for k, (name, flushed, pending, kind, at, data, more) in enumerate(CASES):
    # Each device is 128 KiB of the 1 MiB heap: the last case's goes before
    # the next is made, so no case depends on where the heap's free runs lie.
    gc.collect()
    dev = Stopping(256)
    storage.VfsFat.mkfs(dev)
    vfs = storage.VfsFat(dev)
    storage.mount(vfs, "/v")
    f = open("/v/f.bin", "w+b")
    f.write(flushed)
    f.flush()
    f.write(pending)
    if kind == "read":
        f.seek(0)
        dev.reads = at
        cut = stopped(lambda: f.readinto(bytearray(20000)))
        f.seek(0, 2)
    elif kind == "write":
        dev.writes = at
        cut = stopped(lambda: f.write(data))
    elif kind == "sync":
        dev.writes = at
        cut = stopped(os.sync)
    else:
        dev.writes = at
        cut = stopped(f.close)
    accepted = f.tell() if kind not in ("close", "sync") else len(flushed) + len(pending)
    whole = (flushed + pending + (data or b""))[:accepted] + more
    f.write(more)
    f.close()
    got = open("/v/f.bin", "rb").read()
    print(name, "| stopped:", cut, "| size:", len(got) == len(whole),
          "| bytes:", got == whole, "| cut write kept a part:", accepted > len(flushed + pending))
    storage.umount("/v")
    with open("/cut%d.img" % k, "wb") as img:
        img.write(dev.data)
"""

STOPPING_DEVICE_EXPECTED = [
    "write cut in its third block | stopped: True | size: True | bytes: True | cut write kept a part: True",
    "write cut at a new cluster | stopped: True | size: True | bytes: True | cut write kept a part: False",
    "write cut at the file's start | stopped: True | size: True | bytes: True | cut write kept a part: False",
    "write cut in its last block | stopped: True | size: True | bytes: True | cut write kept a part: True",
    "read cut, bytes not flushed | stopped: True | size: True | bytes: True | cut write kept a part: False",
    "close cut | stopped: True | size: True | bytes: True | cut write kept a part: False",
    "os.sync cut | stopped: True | size: True | bytes: True | cut write kept a part: False",
    "write cut at its call 1, then more | stopped: True | size: True | bytes: True | cut write kept a part: True",
    "write cut at its call 2, then more | stopped: True | size: True | bytes: True | cut write kept a part: True",
    "write cut at its call 3, then more | stopped: True | size: True | bytes: True | cut write kept a part: True",
    "write cut at its call 4, then more | stopped: True | size: True | bytes: True | cut write kept a part: True",
]

# Removing a file or a folder, rewriting a file from empty, renaming a file
# to a long name whose entries cross a sector, moving a folder into
# another, and setting the label, each stopped at every one of its first device reads or writes
# (by KeyboardInterrupt, and by a device that fails with OSError): the
# operation is done whole or not at all once the volume is mounted again,
# and the clusters it let go of are free (none left owned by nothing)
# after the next write or the unmount.  Each volume whose operation
# was stopped is kept on the drive as /dropK.img for fsck.fat.
STOPPED_REMOVALS = STOPPING + b"""\
import board, sdcardio
from microcontroller import pin
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
opened = []
def create(path):
    opened.append(open(path, "wb"))
    opened[-1].close()

def label(text):
    storage.getmount("/v").label = text

# Five entries: with the root's first fourteen taken, they cross into its
# second sector.
LONG = "a long name whose entries cross a sector"

# (name, the operation, whether the volume shows it done, the clusters
# it frees)
OPS = (
    ("remove", lambda: os.remove("/v/big.bin"), lambda names, big: "big.bin" not in names, 18),
    ("rewrite", lambda: create("/v/big.bin"), lambda names, big: big == 0, 18),
    ("rmdir", lambda: os.rmdir("/v/d"), lambda names, big: "d" not in names, 1),
    ("rename", lambda: os.rename("/v/big.bin", "/v/" + LONG), lambda names, big: "big.bin" not in names, 0),
    ("move a folder", lambda: os.rename("/v/d", "/v/m/d"), lambda names, big: "d" not in names, 0),
    ("label", lambda: label("STOPPED"), lambda names, big: storage.getmount("/v").label == "STOPPED", 0),
)
os.mkdir("/v")
k = 0
for name, op, done, frees in OPS:
    for kind in ("read", "write"):
        stops = []
        faults = []
        for n in range(1, 13):
            dev = Stopping(128)
            storage.VfsFat.mkfs(dev)
            vfs = storage.VfsFat(dev)
            storage.mount(vfs, "/v")
            for i in range(10):
                create("/v/f%02d" % i)
            with open("/v/keep.bin", "wb") as f:
                f.write(b"K" * 3000)
            with open("/v/big.bin", "wb") as f:
                f.write(b"B" * 9000)
            os.mkdir("/v/d")
            os.mkdir("/v/m")
            before = vfs.statvfs("/")[3]
            setattr(dev, kind + "s", n)
            try:
                op()
                stopped = False
            except (KeyboardInterrupt, OSError):
                stopped = True
            dev.reads = dev.writes = -1
            for f in opened:
                f.close()
            del opened[:]
            with open("/v/after.bin", "wb") as f:
                f.write(b"A" * 100)
            storage.umount("/v")
            vfs = storage.VfsFat(dev)
            storage.mount(vfs, "/v")
            names = sorted(os.listdir("/v"))
            big = os.stat("/v/big.bin")[6] if "big.bin" in names else None
            gained = vfs.statvfs("/")[3] - before
            is_done = done(names, big)
            whole = open("/v/keep.bin", "rb").read() == b"K" * 3000
            if big not in (None, 0, 9000) or not whole or gained != (frees if is_done else 0) - 1 or not (is_done or stopped):
                faults.append((n, stopped, names, big, gained))
            storage.umount("/v")
            if stopped:
                stops.append(n)
                with open("/sd/drop%d.img" % k, "wb") as img:
                    img.write(dev.data)
                k += 1
        print(name, kind, "| faults:", faults)
print("images", k)
"""

STOPPED_REMOVALS_EXPECTED = [
    "%s %s | faults: []" % (name, kind)
    for name in ("remove", "rewrite", "rmdir", "rename", "move a folder", "label")
    for kind in ("read", "write")
]

# A device that fails (OSError) at each of the first calls of a write
# that grows a file: the write raises and the file takes no more, but its
# close still links or gives back what the write took and writes the size
# its accepted bytes reach, so no cluster is left owned by nothing; the
# close answers the failure.  A close that fails at each of its first reads
# or writes answers the failure and ends the file, and the volume settles
# what it left at its unmount: every accepted byte is kept.  Each volume is
# kept as /failK.img.
FAILED_WRITES = STOPPING.replace(b"raise STOP", b"raise OSError(5)") + b"""\
# (what fails, its device calls, the call)
CASES = [("write", "writes", n) for n in range(1, 9)] + [
    ("close", kind, n) for kind in ("reads", "writes") for n in range(1, 5)]
os.mkdir("/v")
for k, (op, kind, n) in enumerate(CASES):
    dev = Stopping(128)
    storage.VfsFat.mkfs(dev)
    storage.mount(storage.VfsFat(dev), "/v")
    f = open("/v/f.bin", "wb")
    f.write(b"A" * 1000)
    f.flush()
    if op == "write":
        setattr(dev, kind, n)
    try:
        f.write(b"C" * 9000)
    except OSError:
        pass
    dev.reads = dev.writes = -1
    if op == "close":
        setattr(dev, kind, n)
    try:
        f.close()
    except OSError:
        pass
    dev.reads = dev.writes = -1
    storage.umount("/v")
    storage.mount(storage.VfsFat(dev), "/v")
    got = open("/v/f.bin", "rb").read()
    if op == "write":
        print("failed at write", n, "| kept:", got[:1000] == b"A" * 1000 and got[1000:] == b"C" * (len(got) - 1000))
    else:
        print("close failed at its", kind[:-1], n, "| kept:", got == b"A" * 1000 + b"C" * 9000)
    storage.umount("/v")
    with open("/fail%d.img" % k, "wb") as img:
        img.write(dev.data)
"""

FAILED_WRITES_EXPECTED = ["failed at write %d | kept: True" % n for n in range(1, 9)] + [
    "close failed at its %s %d | kept: True" % (kind, n) for kind in ("read", "write") for n in range(1, 5)]

# A file whose close failed (the device failing every call), met once the
# device answers again by a change of it, its name or its folder, or by a
# settling that fails again at one of its reads or writes (taken over
# again, settled by the next change): every accepted byte is kept, the
# change is done on the settled file, and each volume (/adoptK.img) checks
# clean.  Sixteen such files at once hold every write slot: the next open
# settles them all.
ADOPTED_THEN_CHANGED = STOPPING.replace(b"raise STOP", b"raise OSError(5)").replace(
    b"self.reads == 0", b"self.reads == 0 or self.fail").replace(b"self.writes == 0", b"self.writes == 0 or self.fail") + b"""\
Stopping.fail = False
D = bytes(65 + i // 100 for i in range(6000))
def read(path):
    with open(path, "rb") as f:
        return f.read()
def write(path, mode, data):
    with open(path, mode) as f:
        f.write(data)
def adopt(dev, *paths):
    files = [open(p, "wb") for p in paths]
    for f in files:
        f.write(D[:700])
        f.flush()
        f.write(D[700:])
    dev.fail = True
    for f in files:
        try:
            f.close()
        except OSError:
            pass
    dev.fail = False
LONG = "/v/d/a long name for the file"
# (name, the change, what the volume then holds)
OPS = (
    ("rewrite", lambda: write("/v/d/f", "wb", b"new"), lambda: read("/v/d/f") == b"new"),
    ("append", lambda: write("/v/d/f", "ab", b"new"), lambda: read("/v/d/f") == D + b"new"),
    ("rename", lambda: os.rename("/v/d/f", LONG), lambda: read(LONG) == D),
    ("remove with its folder", lambda: (os.remove("/v/d/f"), os.rmdir("/v/d")), lambda: os.listdir("/v") == []),
    ("sixteen at once", lambda: write("/v/d/g", "wb", b"g"),
     lambda: all(read("/v/d/f%d" % i) == D for i in range(16))),
) + tuple(("settling fails at its %s %d" % (kind[:-1], n), (kind, n), lambda: read("/v/d/f") == D)
          for kind in ("reads", "writes") for n in range(1, 7))
os.mkdir("/v")
for k, (name, op, holds) in enumerate(OPS):
    sixteen = name.startswith("sixteen")
    dev = Stopping(256 if sixteen else 128)
    storage.VfsFat.mkfs(dev)
    storage.mount(storage.VfsFat(dev), "/v")
    os.mkdir("/v/d")
    adopt(dev, *(["/v/d/f%d" % i for i in range(16)] if sixteen else ["/v/d/f"]))
    if callable(op):
        op()
    else:
        setattr(dev, *op)
        try:
            write("/v/g", "wb", b"g")
        except OSError:
            pass
        dev.reads = dev.writes = -1
        write("/v/h", "wb", b"h")
    now = holds()
    storage.umount("/v")
    storage.mount(storage.VfsFat(dev), "/v")
    print(name, "| holds:", now, holds())
    storage.umount("/v")
    with open("/adopt%d.img" % k, "wb") as img:
        img.write(dev.data)
# An unmount that cannot settle the file (its device still fails) loses
# what the file held past its last sync, and says so.
dev = Stopping(128)
storage.VfsFat.mkfs(dev)
storage.mount(storage.VfsFat(dev), "/v")
os.mkdir("/v/d")
adopt(dev, "/v/d/f")
dev.fail = True
try:
    storage.umount("/v")
    raised = None
except OSError as e:
    raised = e.errno
dev.fail = False
print("unmounted while its device fails | raises:", raised)
"""

ADOPTED_THEN_CHANGED_EXPECTED = ["%s | holds: True True" % name for name in (
    "rewrite", "append", "rename", "remove with its folder", "sixteen at once")] + [
    "settling fails at its %s %d | holds: True True" % (kind, n) for kind in ("read", "write") for n in range(1, 7)]

# A `with` block whose close is stopped at each of its first device reads
# and writes: the close raises the stop but still ends the file, so the
# next open of it for writing works (it answered EIO before, the stopped
# record holding the file's write lock), a read right after finds the new
# bytes, as does a reader opened before the block (it read the old size
# while no other call settled the file), and a remount keeps them.  Each
# volume is kept as /withK.img.
STOPPED_WITH_BLOCKS = STOPPING.replace(b"raise STOP", b"raise KeyboardInterrupt") + b"""\
def read(path):
    with open(path, "rb") as f:
        return f.read()
os.mkdir("/v")
k = 0
for kind, calls in (("reads", 2), ("writes", 3)):
    for n in range(1, calls + 1):
        dev = Stopping(128)
        storage.VfsFat.mkfs(dev)
        storage.mount(storage.VfsFat(dev), "/v")
        with open("/v/f.bin", "wb") as f:
            f.write(b"O" * 700)
        earlier = open("/v/f.bin", "rb")
        stopped = False
        try:
            with open("/v/f.bin", "wb") as f:
                f.write(b"N" * 1500)
                setattr(dev, kind, n)
        except KeyboardInterrupt:
            stopped = True
        dev.reads = dev.writes = -1
        seen = earlier.read()
        earlier.close()
        new = read("/v/f.bin") == b"N" * 1500
        with open("/v/f.bin", "ab") as f:
            f.write(b"M")
        storage.umount("/v")
        storage.mount(storage.VfsFat(dev), "/v")
        print("close stopped at its %s %d | stopped: %s | new bytes: %s | earlier reader: %s | holds: %s" % (
            kind[:-1], n, stopped, new, seen == b"N" * 1500, read("/v/f.bin") == b"N" * 1500 + b"M"))
        storage.umount("/v")
        with open("/with%d.img" % k, "wb") as img:
            img.write(dev.data)
        k += 1
"""

STOPPED_WITH_BLOCKS_EXPECTED = [
    "close stopped at its %s | stopped: True | new bytes: True | earlier reader: True | holds: True" % call
    for call in ("read 1", "read 2", "write 1", "write 2", "write 3")]

# A rename to a long name stopped at each of its first device calls, with
# the old and the new name both listed until the volume's next change
# finishes it or undoes it: a file opened by the name that change removes
# answers FR_NO_FILE (ENOENT) from then on, also once a new file takes
# that name, and the one opened by the name kept reads the file.
UNDONE_READERS = STOPPING.replace(b"raise STOP", b"raise KeyboardInterrupt") + b"""\
LONG = "a long name whose entries cross a sector"
def make(path, data):
    with open(path, "wb") as f:
        f.write(data)
os.mkdir("/v")
faults = []
both = 0
for kind in ("reads", "writes"):
    for n in range(1, 12):
        dev = Stopping(128)
        storage.VfsFat.mkfs(dev)
        storage.mount(storage.VfsFat(dev), "/v")
        # Fourteen entries: the long name's five cross into the next sector.
        for i in range(13):
            make("/v/f%02d" % i, b"")
        make("/v/big.bin", b"B" * 3000)
        setattr(dev, kind, n)
        try:
            os.rename("/v/big.bin", "/v/" + LONG)
        except KeyboardInterrupt:
            pass
        dev.reads = dev.writes = -1
        if {LONG, "big.bin"} <= set(os.listdir("/v")):
            both += 1
            readers = {name: open("/v/" + name, "rb") for name in (LONG, "big.bin")}
            make("/v/after.bin", b"A")
            names = os.listdir("/v")
            for name, f in readers.items():
                if name not in names:
                    make("/v/" + name, b"Z" * 3000)
                try:
                    f.seek(0)
                    got = f.read(4)
                except OSError as e:
                    got = e.errno
                if got != (b"BBBB" if name in names else 2):
                    faults.append((kind, n, name[:6], got))
                f.close()
        storage.umount("/v")
print("readers of a name the volume removed | faults:", faults, "| both names seen:", both > 0)
with open("/undone0.img", "wb") as img:
    img.write(dev.data)
"""

# A device that writes the first block of a two-block write and then stops,
# at each of the first such writes of a write that grows a file and of a
# removal, on a FAT12 volume whose entry of cluster 341 straddles two FAT
# sectors (both go in one write): the entry reads as it was until the
# volume gives every copy that value again, so no chain breaks or crosses
# another, and the file keeps what the cut write finished.  The volumes are kept on the card as /halfK.img.
HALF_WRITTEN_ENTRY = b"""\
import os, storage, board, sdcardio
from microcontroller import pin
from ram_block_device import RAMBlockDevice
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")

class Halves(RAMBlockDevice):
    pairs = -1
    def writeblocks(self, block, buf):
        if len(buf) == 1024:
            self.pairs -= 1
            if self.pairs == 0:
                super().writeblocks(block, buf[:512])
                raise KeyboardInterrupt
        super().writeblocks(block, buf)

def grow():
    with open("/v/g.bin", "ab") as f:
        f.write(b"H" * 3000)

# (name, the operation, the bytes of g.bin before: clusters 2 to 339 hold
# fill.bin, so g.bin's next cluster, or its second, is 341)
OPS = (("grow", grow, b"G" * 500), ("remove", lambda: os.remove("/v/g.bin"), b"G" * 1500))
os.mkdir("/v")
dev = Halves(512)
k = 0
for name, op, before in OPS:
    faults = []
    for n in range(1, 4):
        storage.VfsFat.mkfs(dev)
        storage.mount(storage.VfsFat(dev), "/v")
        with open("/v/fill.bin", "wb") as f:
            f.write(b"F" * (338 * 512))
        with open("/v/g.bin", "wb") as f:
            f.write(before)
        dev.pairs = n
        try:
            op()
        except KeyboardInterrupt:
            pass
        dev.pairs = -1
        with open("/v/after.bin", "wb") as f:
            f.write(b"A" * 5000)
        storage.umount("/v")
        storage.mount(storage.VfsFat(dev), "/v")
        g = open("/v/g.bin", "rb").read() if "g.bin" in os.listdir("/v") else None
        # A cut write keeps the part it finished.
        kept = g in (before, None) if name == "remove" else g[:500] == before and g[500:] == b"H" * (len(g) - 500)
        if open("/v/fill.bin", "rb").read() != b"F" * (338 * 512) or open("/v/after.bin", "rb").read() != b"A" * 5000 or not kept:
            faults.append((n, g and len(g)))
        storage.umount("/v")
        with open("/sd/half%d.img" % k, "wb") as img:
            img.write(dev.data)
        k += 1
    print("half-written entry,", name, "| faults:", faults)
"""

CARD_PRELUDE = b"""\
import board, os, sdcardio, storage
from microcontroller import pin
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
"""

# Ctrl-C while a w+b file with unflushed bytes is read, again and again.
CARD_READ_CTRL_C = CARD_PRELUDE + b"""\
f = open("/sd/f.bin", "w+b")
f.write(b"A" * 200000)
f.flush()
f.write(b"B" * 3000)
buf = bytearray(200000)
print("GO")
try:
    while True:
        f.seek(0)
        f.readinto(buf)
except KeyboardInterrupt:
    pass
f.close()
print("SIZE", os.stat("/sd/f.bin")[6], 203000)
"""

# A file of 10000 bytes flushed and 5000 more accepted.
CARD_FILE_STARTED = CARD_PRELUDE + b"""\
f = open("/sd/f.bin", "wb")
f.write(b"A" * 10000)
f.flush()
f.write(b"B" * 5000)
"""

# Ctrl-C while long writes go on; the program closes the file.
CARD_WRITE_CTRL_C = CARD_FILE_STARTED + b"""\
chunk = b"C" * 100000
print("GO")
try:
    while True:
        f.write(chunk)
except KeyboardInterrupt:
    pass
n = f.tell()
f.close()
print("SIZE", os.stat("/sd/f.bin")[6], n)
"""

# Ctrl-C over and over while a program works on the card's files, each
# key caught: whatever call it stops (a write, a close, a read, a listing),
# the calls after it work, and nothing is left on the card half done.  The
# loop runs inside two handlers, so that a key arriving between one
# handler's end and the loop's next turn is caught too.
CARD_CTRL_C_LOOP = CARD_PRELUDE + b"""\
def work(n):
    with open("/sd/p.txt", "w") as f:
        f.write("p" * 1500)
    with open("/sd/p.txt") as f:
        if f.read() != "p" * 1500:
            print("BAD", n)
    os.listdir("/sd")
    if n % 20 == 0:
        print("LOOP", n)
def forever():
    n = 0
    while True:
        try:
            n += 1
            work(n)
        except KeyboardInterrupt:
            pass
        except Exception as e:
            print("ERR", repr(e), n)
print("GO")
while True:
    try:
        forever()
    except KeyboardInterrupt:
        pass
"""

# The board's end while long writes go on; the end's clean-up closes it.
CARD_WRITE_END = CARD_FILE_STARTED + b"""\
chunk = b"C" * 300000
print("GO")
while True:
    f.write(chunk)
    print("WROTE", f.tell())
"""

# The board's end during a write to a Python device whose first block write
# of that write never returns: the end cuts that call after its grace,
# and the clean-up's close (over a device that answers again) keeps every
# byte accepted before.
SLOW_DEVICE_END = b"""\
import os, storage, time
from file_block_device import FileBlockDevice
img = open("/blk.img", "w+b")
img.write(bytes(1200 * 512))
class Hangs(FileBlockDevice):
    hang = False
    def writeblocks(self, block, buf):
        if self.hang:
            self.hang = False
            while True:
                time.sleep(1)
        super().writeblocks(block, buf)
dev = Hangs(img, 1200)
storage.VfsFat.mkfs(dev)
os.mkdir("/v")
storage.mount(storage.VfsFat(dev), "/v")
f = open("/v/f.bin", "wb")
f.write(b"A" * 10000)
f.flush()
f.write(b"B" * 5000)
dev.hang = True
print("GO")
f.write(b"C" * 300000)
print("WROTE", f.tell())
"""


def fsck_clean(image, name):
    proc = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    assert proc.returncode == 0, "%s: fsck.fat -n:\n%s" % (name, proc.stdout + proc.stderr)


def volume_file(image, name):
    out = os.path.join(os.path.dirname(image), "got.bin")
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(["mcopy", "-n", "-i", image, "::f.bin", out], check=True, capture_output=True, env=MTOOLS_ENV)
    with open(out, "rb") as f:
        return f.read()


def check_written(data, name, at_least):
    """A file of 10000 A, 5000 B, then C: every byte accepted is there."""
    assert len(data) >= at_least, "%s: %d bytes, at least %d were accepted" % (name, len(data), at_least)
    assert data[:15000] == b"A" * 10000 + b"B" * 5000 and data[15000:] == b"C" * (len(data) - 15000), \
        "%s: the bytes differ" % name


def start(args, tmp, program, files=None, card=False, paced=False):
    image = os.path.join(tmp, "flash.bin")
    bh.make_image(args.bk_flash, image, dict({"/code.py": program}, **(files or {})))
    extra = ["--display_headless"]
    if card:
        card_image = os.path.join(tmp, "card.img")
        if os.path.exists(card_image):
            os.remove(card_image)
        subprocess.run(["mkfs.fat", "-C", card_image, "65536"], check=True, capture_output=True)
        extra.append("--sd-card=" + card_image)
    cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout"] + ([] if paced else ["-no-rt"]) + extra
    return image, subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   cwd=tmp, env=bh.ENV)


def lib_files(*names):
    return {"/lib/%s.py" % n: open(os.path.join(LIB, n + ".py"), "rb").read() for n in names}


def card_get(tmp, path):
    out = os.path.join(tmp, "from_card.img")
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(["mcopy", "-n", "-i", os.path.join(tmp, "card.img"), "::" + path, out], check=True,
                   capture_output=True, env=MTOOLS_ENV)
    with open(out, "rb") as f:
        return f.read()


def check_ram_volumes(args, tmp, name, program, expected, volumes, card=False):
    """Runs a program over RAM devices: its result lines must be `expected`,
    and the volumes it kept (their paths on the drive, or with `card` on the
    card) must be sound."""
    image, proc = start(args, tmp, program, lib_files("ram_block_device"), card=card)
    try:
        console = bh.read_console_until(proc, b"Code done running", name)
    finally:
        bh.kill_board(proc)
    text = bh.TITLE.sub(b"", console).decode(errors="replace")
    lines = [line for line in text.splitlines() if " | " in line]
    assert lines == expected, "%s:\n%s" % (name, text[-3000:])
    for path in volumes:
        volume = os.path.join(tmp, "kept.img")
        with open(volume, "wb") as f:
            f.write(card_get(tmp, path) if card else bh.drive_get(args.bk_flash, image, path))
        fsck_clean(volume, "%s: %s" % (name, path))


def stopping_device(args, tmp):
    check_ram_volumes(args, tmp, "stopping device", STOPPING_DEVICE, STOPPING_DEVICE_EXPECTED,
                      ["/cut%d.img" % k for k in range(len(STOPPING_DEVICE_EXPECTED))])


def stopped_removals(args, tmp):
    for stop in (b"KeyboardInterrupt", b"OSError(5)"):
        name = "stopped removals, " + stop.decode()
        program = STOPPED_REMOVALS.replace(b"raise STOP", b"raise " + stop)
        _, proc = start(args, tmp, program, lib_files("ram_block_device"), card=True)
        try:
            console = bh.read_console_until(proc, b"Code done running", name)
        finally:
            bh.kill_board(proc)
        text = bh.TITLE.sub(b"", console).decode(errors="replace")
        lines = [line for line in text.splitlines() if " | " in line]
        assert lines == STOPPED_REMOVALS_EXPECTED and "images" in text, "%s:\n%s" % (name, text[-3000:])
        images = int(text.split("images", 1)[1].split()[0])
        assert images >= 6, "%s: only %d operations were stopped" % (name, images)
        for k in range(images):
            volume = os.path.join(tmp, "drop.img")
            with open(volume, "wb") as f:
                f.write(card_get(tmp, "drop%d.img" % k))
            fsck_clean(volume, "%s, image %d" % (name, k))


def failed_writes(args, tmp):
    check_ram_volumes(args, tmp, "failed writes", FAILED_WRITES, FAILED_WRITES_EXPECTED,
                      ["/fail%d.img" % k for k in range(len(FAILED_WRITES_EXPECTED))])


def adopted_then_changed(args, tmp):
    check_ram_volumes(args, tmp, "closes failed, then changes", ADOPTED_THEN_CHANGED,
                      ADOPTED_THEN_CHANGED_EXPECTED + ["unmounted while its device fails | raises: 5"],
                      ["/adopt%d.img" % k for k in range(len(ADOPTED_THEN_CHANGED_EXPECTED))])


def stopped_with_blocks(args, tmp):
    check_ram_volumes(args, tmp, "stopped with blocks", STOPPED_WITH_BLOCKS, STOPPED_WITH_BLOCKS_EXPECTED,
                      ["/with%d.img" % k for k in range(len(STOPPED_WITH_BLOCKS_EXPECTED))])


def undone_readers(args, tmp):
    expected = ["readers of a name the volume removed | faults: [] | both names seen: True"]
    check_ram_volumes(args, tmp, "readers of an undone rename", UNDONE_READERS, expected, ["/undone0.img"])


def half_written_entry(args, tmp):
    expected = ["half-written entry, %s | faults: []" % name for name in ("grow", "remove")]
    check_ram_volumes(args, tmp, "half-written FAT12 entry", HALF_WRITTEN_ENTRY, expected,
                      ["/half%d.img" % k for k in range(6)], card=True)


def card_ctrl_c(args, tmp, name, program, expect_size=None):
    _, proc = start(args, tmp, program, card=True)
    try:
        bh.read_console_until(proc, b"GO\r\n", name)
        proc.stdin.write(b"\x03")
        proc.stdin.flush()
        console = bh.read_console_until(proc, b"Code done running", name)
        bh.sigterm_ends_cleanly(proc, name)
    finally:
        bh.kill_board(proc)
    text = bh.TITLE.sub(b"", console).decode(errors="replace")
    assert "SIZE" in text and "Traceback" not in text, "%s:\n%s" % (name, text[-2000:])
    size, accepted = map(int, text.split("SIZE", 1)[1].split()[:2])
    assert size == accepted, "%s: %d bytes in the file, %d accepted" % (name, size, accepted)
    card = os.path.join(tmp, "card.img")
    fsck_clean(card, name)
    return volume_file(card, name), accepted


def card_read_ctrl_c(args, tmp):
    name = "Ctrl-C during card reads"
    data, _ = card_ctrl_c(args, tmp, name, CARD_READ_CTRL_C)
    assert data == b"A" * 200000 + b"B" * 3000, "%s: the bytes differ" % name


def card_write_ctrl_c(args, tmp):
    name = "Ctrl-C during card writes"
    data, accepted = card_ctrl_c(args, tmp, name, CARD_WRITE_CTRL_C)
    check_written(data, name, accepted)


def card_ctrl_c_loop(args, tmp):
    name = "Ctrl-C over and over during card work"
    _, proc = start(args, tmp, CARD_CTRL_C_LOOP, card=True)
    try:
        console = bh.read_console_until(proc, b"GO\r\n", name)
        sending = threading.Event()
        sending.set()

        def keys():
            while sending.is_set():
                proc.stdin.write(b"\x03")
                proc.stdin.flush()
                time.sleep(0.02)
        sender = threading.Thread(target=keys)
        sender.start()
        try:
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                console += bh.read_console_until(proc, b"LOOP", name)
        finally:
            sending.clear()
            sender.join()
        # The work goes on once the keys stop.
        for _ in range(2):
            console += bh.read_console_until(proc, b"LOOP", name)
        bh.sigterm_ends_cleanly(proc, name)
    finally:
        bh.kill_board(proc)
    text = bh.TITLE.sub(b"", console).decode(errors="replace")
    faults = [line for line in text.splitlines() if line.startswith(("ERR", "BAD"))]
    assert not faults, "%s: %s" % (name, faults[:5])
    card = os.path.join(tmp, "card.img")
    fsck_clean(card, name)
    assert card_get(tmp, "p.txt") == b"p" * 1500, "%s: the file differs" % name


def card_write_end(args, tmp):
    name = "the end during card writes"
    _, proc = start(args, tmp, CARD_WRITE_END, card=True)
    try:
        bh.read_console_until(proc, b"GO\r\n", name)
        console = bh.sigterm_ends_cleanly(proc, name)
    finally:
        bh.kill_board(proc)
    # The title line may come between a print's parts, and the end may cut the last line.
    text = bh.TITLE.sub(b"", console).decode(errors="replace")
    wrote = [int(words[1]) for words in map(str.split, text.splitlines())
             if len(words) == 2 and words[0] == "WROTE" and words[1].isdigit()]
    card = os.path.join(tmp, "card.img")
    fsck_clean(card, name)
    check_written(volume_file(card, name), name, max(wrote + [15000]))


def hanging_device_end(args, tmp):
    name = "the end cutting a device's call"
    image, proc = start(args, tmp, SLOW_DEVICE_END, lib_files("file_block_device"))
    try:
        bh.read_console_until(proc, b"GO\r\n", name)
        console = bh.sigterm_ends_cleanly(proc, name)
    finally:
        bh.kill_board(proc)
    assert b"WROTE" not in console, "%s: the write was not cut" % name
    volume = os.path.join(tmp, "blk.img")
    with open(volume, "wb") as f:
        f.write(bh.drive_get(args.bk_flash, image, "/blk.img"))
    fsck_clean(volume, name)
    check_written(volume_file(volume, name), name, 15000)


ROWS = (stopping_device, stopped_removals, failed_writes, adopted_then_changed, stopped_with_blocks, undone_readers,
        half_written_entry, card_read_ctrl_c, card_write_ctrl_c, card_ctrl_c_loop, card_write_end, hanging_device_end)


def main():
    args = bh.script_args()
    failures = []
    for row in ROWS:
        with tempfile.TemporaryDirectory(prefix="board-") as tmp:
            try:
                row(args, tmp)
            except AssertionError as e:
                failures.append(str(e))
    if failures:
        print("\n\n".join(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

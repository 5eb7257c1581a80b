# Files on a volume over a block device written in Python, dropped without
# close(): their finalisers write through the device's Python writeblocks
# after the collection instead of in it, so what they wrote arrives, nothing
# is printed, and each file opens again for writing.  gc.collect() finishes
# them before it returns; a collection the heap starts by itself finishes
# them at the next step of the program; more of them than the collector's
# queue holds (and a GIF writer over such a file) all finish too, also more
# than the volume's table of open files holds: the open that finds it full
# finishes the dropped ones first, as do an open for writing, a rename and
# a removal of a file a dropped one still holds.  A close
# the collector runs that Ctrl-C stops in the device's code leaves the file,
# and the closes queued after it, to the next collection: the program gets
# the Ctrl-C at once (also with more files waiting than the queue holds),
# the next collection writes what the files held, and their volume
# unmounts.  A device whose every write starts a collection and is stopped
# has each of its closes tried once a collection, and gc.collect() returns.
# An open that finds the table full and is stopped by Ctrl-C, in its own
# device call or in a close it runs (the first queued or a later one),
# raises the KeyboardInterrupt itself and hands back no file; the dropped
# files still close and keep their data, and their volume unmounts.
# board: lib ram_block_device
# board: fsck
# board: send-after "device waits\r\n" "\x03"
# board: send-after "device waits\r\n" "\x03"
# board: send-after "device waits\r\n" "\x03"
# board: send-after "device waits\r\n" "\x03"
import gc
import os
import storage
import time
from displayio import Colorspace
from gifio import GifWriter

from ram_block_device import RAMBlockDevice

bdev = RAMBlockDevice(256)
storage.VfsFat.mkfs(bdev)
storage.mount(storage.VfsFat(bdev), "/sd")


def size(path):
    return os.stat(path)[6]


def drop(path, text):
    f = open(path, "w")
    f.write(text)


drop("/sd/dropped.txt", "x" * 1000)
gc.collect()
print("gc.collect:", size("/sd/dropped.txt"))
with open("/sd/dropped.txt", "a") as f:
    f.write("y")
print("opened again for writing:", size("/sd/dropped.txt"))

# Dropped still open (a Ctrl-C may take a file from the program before it
# holds it), a file gives way to the next open for writing, rename and
# remove: the call that finds the file locked collects and closes the
# dropped one first (its bytes kept), on this volume and on the board's
# own drive.  Each is dropped far down the stack, where no word the
# collection scans still names it.
def drop_deep(path, text, depth=12):
    if depth:
        return drop_deep(path, text, depth - 1)
    drop(path, text)


def reopen(path):
    drop_deep(path, "h" * 300)
    with open(path, "a") as f:
        f.write("i")
    opened = size(path)
    drop_deep(path, "j" * 200)
    os.rename(path, path + ".moved")
    moved = size(path + ".moved")
    drop_deep(path + ".moved", "k")
    os.remove(path + ".moved")
    print("a dropped writer gave way:", path, opened, moved, path[-8:] + ".moved" in os.listdir(path[:-8]))


reopen("/sd/held.txt")
reopen("/held.txt")

drop("/sd/auto.txt", "a" * 700)
junk = []
while size("/sd/auto.txt") == 0 and len(junk) < 100000:
    junk.append([len(junk)])
junk = None
print("by a collection of its own:", size("/sd/auto.txt"))


def drop_many(n):
    for i in range(n):
        drop("/sd/many%d.txt" % i, str(i % 10) * (100 + i))


drop_many(20)
gc.collect()
print("many:", [size("/sd/many%d.txt" % i) - 100 for i in range(20)])

w = GifWriter("/sd/anim.gif", 4, 4, Colorspace.L8)
w.add_frame(bytes(range(16)))
w = None
gc.collect()
data = open("/sd/anim.gif", "rb").read()
print("gif:", len(data), hex(data[-1]))
print("on the device:", b"x" * 1000 + b"y" in bdev.data)


class WaitsOnce(RAMBlockDevice):
    wait = False
    writes_first = 0  # writes that go through once `wait` is set

    def writeblocks(self, block, buf):
        if self.wait and self.writes_first:
            self.writes_first -= 1
        elif self.wait:
            self.wait = False
            print("device waits")
            while True:
                time.sleep(0.01)
        super().writeblocks(block, buf)


slow = WaitsOnce(128)
storage.VfsFat.mkfs(slow)
os.mkdir("/slow")
storage.mount(storage.VfsFat(slow), "/slow")
drop("/slow/cut.txt", "c" * 3000)
for i in range(12):
    drop("/slow/more%d.txt" % i, "m" * 10 * i)
slow.wait = True
try:
    gc.collect()
    for _ in range(10):
        pass
    print("no Ctrl-C")
except KeyboardInterrupt:
    print("Ctrl-C reached the program")
gc.collect()
print("stopped close finished:", size("/slow/cut.txt"), [size("/slow/more%d.txt" % i) // 10 for i in range(12)])
storage.umount("/slow")
print("unmounted")


def open_on_a_full_table(clean_first, writes_first=0):
    slow = WaitsOnce(128)
    storage.VfsFat.mkfs(slow)
    storage.mount(storage.VfsFat(slow), "/slow")
    # No collection closes them before the open finds the table full.
    gc.disable()
    for i in range(16):
        drop("/slow/full%d.txt" % i, str(i % 10) * (50 + i))
    if clean_first:
        os.sync()  # the device's first write is then a dropped file's close
    # With writes_first, the close stopped is one queued after others that
    # finished, whichever files the heap queues first.
    slow.writes_first = writes_first
    slow.wait = True
    opened = None
    try:
        opened = open("/slow/new.txt", "w")
        print("open went on")
    except KeyboardInterrupt:
        print("Ctrl-C stopped the open")
    gc.enable()
    gc.collect()
    print("full table:", opened, [size("/slow/full%d.txt" % i) - 50 for i in range(16)])
    storage.umount("/slow")


open_on_a_full_table(False)
open_on_a_full_table(True)
open_on_a_full_table(True, 3)


class AlwaysStopped(RAMBlockDevice):
    stop = False

    def writeblocks(self, block, buf):
        if self.stop:
            gc.collect()
            raise KeyboardInterrupt
        super().writeblocks(block, buf)


stopping = AlwaysStopped(128)
storage.VfsFat.mkfs(stopping)
storage.mount(storage.VfsFat(stopping), "/slow")
# Dropped once the device stops, so that only gc.collect() tries them.
files = [open("/slow/a.txt", "w"), open("/slow/b.txt", "w")]
files[0].write("a" * 600)
files[1].write("b" * 900)
stopping.stop = True
files = None
gc.collect()
stopping.stop = False
print("collected with the device stopped")
gc.collect()
print("then written:", size("/slow/a.txt"), size("/slow/b.txt"))
storage.umount("/slow")

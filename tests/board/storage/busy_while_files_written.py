# A volume with a file open for writing is neither made read-only nor
# unmounted: remount(readonly=True) and umount raise OSError EBUSY (16) and
# change nothing, so the writer goes on and what it writes arrives whole (a
# GifWriter holds its file open too).  Files open for reading do not count.
# Once the writers are closed both work, and writes then fail with EROFS (30).
# board: lib ram_block_device
# board: fsck
# board: show-file /held.txt
import os
import storage
from displayio import Colorspace
from gifio import GifWriter

from ram_block_device import RAMBlockDevice

bdev = RAMBlockDevice(128)
storage.VfsFat.mkfs(bdev)
card = storage.VfsFat(bdev)
storage.mount(card, "/sd")


def attempt(name, action):
    try:
        action()
        print(name, "done")
    except OSError as e:
        print(name, "-> OSError", e.errno)


held = open("/held.txt", "w")
held.write("before")
on_card = open("/sd/card.txt", "w")
on_card.write("card")
gif = GifWriter("/anim.gif", 2, 2, Colorspace.L8)
reader = open("/code.py")
for name, action in [
    ("remount / read-only", lambda: storage.remount("/", readonly=True)),
    ("remount /sd read-only", lambda: storage.remount("/sd", readonly=True)),
    ("umount /sd", lambda: storage.umount("/sd")),
    ("umount the card object", lambda: storage.umount(card)),
    ("remount / writable", lambda: storage.remount("/", readonly=False)),
]:
    attempt(name, action)
print("read-only:", storage.getmount("/").readonly, storage.getmount("/sd").readonly)
held.write(" after")
held.close()
gif.add_frame(bytes(4))
attempt("remount / with the GIF writer open", lambda: storage.remount("/", readonly=True))
gif.deinit()
on_card.write(" more")
on_card.close()
print("card file:", open("/sd/card.txt").read())

attempt("remount / with a reader open", lambda: storage.remount("/", readonly=True))
print("reader reads on:", reader.read(9))
attempt("write after the remount", lambda: open("/held.txt", "a"))
storage.remount("/", readonly=False)
data = open("/anim.gif", "rb").read()
print("gif:", len(data), hex(data[-1]))
attempt("umount /sd", lambda: storage.umount("/sd"))
print("/sd is the drive's again:", os.listdir("/sd"))

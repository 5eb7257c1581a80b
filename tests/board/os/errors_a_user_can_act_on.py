# Errors of the drive's edge cases: mkdir on a full volume says the volume is
# full (ENOSPC), removing, renaming, replacing or opening again for writing
# a file that is still open for writing says it is busy (EBUSY),
# and a path holding a NUL is refused with ValueError before anything is
# created under the shorter name before the NUL; a folder renamed into
# itself or a folder below it, however the path spells it, is refused with
# EINVAL and a reason that says so, the folder left where it was.
# board: lib ram_block_device
import os
import storage
from ram_block_device import RAMBlockDevice

bdev = RAMBlockDevice(64)
storage.VfsFat.mkfs(bdev)
storage.mount(storage.VfsFat(bdev), "/sd")
try:
    with open("/sd/fill.bin", "wb") as f:
        while True:
            f.write(bytes(512))
except OSError as e:
    print("filling the card:", e.errno)
try:
    os.mkdir("/sd/dir")
except OSError as e:
    print("mkdir on the full card:", e.errno)
storage.umount("/sd")

f = open("/open.txt", "w")
with open("/other.txt", "w") as other:
    other.write("other")
for name, call in (
    ("remove", lambda: os.remove("/open.txt")),
    ("rename", lambda: os.rename("/open.txt", "/renamed.txt")),
    ("rename onto it", lambda: os.rename("/other.txt", "/open.txt")),
    ("open again for writing", lambda: open("/open.txt", "a")),
):
    try:
        call()
        print(name, "while open accepted")
    except OSError as e:
        print(name, "while open:", e.errno)
f.close()
os.remove("/other.txt")
os.remove("/open.txt")
print("removed after close:", "open.txt" in os.listdir("/"))

cases = (
    ("open for writing", lambda: open("/a\x00b", "w")),
    ("mkdir", lambda: os.mkdir("/d\x00ir")),
    ("stat", lambda: os.stat("/code.py\x00")),
    ("listdir", lambda: os.listdir("/\x00")),
    ("remove", lambda: os.remove("/code.py\x00x")),
    ("bytes path", lambda: open(b"/a\x00b", "w")),
)
for name, call in cases:
    try:
        call()
        print(name, "accepted")
    except Exception as e:
        print(name, type(e).__name__, e)
print("names made:", [n for n in os.listdir("/") if n in ("a", "d", "code.py")])

try:
    os.mkdir("/tree")
    os.mkdir("/tree/sub")
except OSError:
    pass
for new in ("/tree/sub/tree", "/TREE/x", "/tree//sub/../sub/x"):
    try:
        os.rename("/tree", new)
        print("rename into", new, "accepted")
    except OSError as e:
        print("rename into", new, "->", repr(e))
print("tree still holds:", os.listdir("/tree"))

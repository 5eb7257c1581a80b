# A block device written in Python, formatted and mounted at /sd: it hides
# the drive's /sd directory while mounted, takes the files written under
# /sd, and is gone again after umount; renames across the two mounts are
# refused; then the module's error table.  The next run finds the drive's
# /sd as it was.
# board: args --port-resets=3
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
# board: lib ram_block_device
import os
import storage
import supervisor

from ram_block_device import RAMBlockDevice


print("drive's /sd:", os.listdir("/sd"))
bdev = RAMBlockDevice(128)
storage.VfsFat.mkfs(bdev)
card = storage.VfsFat(bdev)
storage.mount(card, "/sd")
print("mounted:", os.listdir("/sd"), storage.getmount("/sd") is card)
with open("/sd/card.txt", "w") as f:
    f.write("on the card")
os.mkdir("/sd/dir")
os.chdir("/sd/dir")
print("cwd", os.getcwd(), "listing", os.listdir("/sd"), "root lists", os.listdir("/"))
print("read back:", open("/sd/card.txt").read(), os.stat("/sd/card.txt")[6])
print("bytes on the device:", b"on the card" in bdev.data)
try:
    os.rename("/sd/card.txt", "/card.txt")
except OSError as e:
    print("rename across mounts: OSError", e.errno)
storage.umount("/sd")
print("after umount:", os.listdir("/sd"))
try:
    open("/sd/card.txt")
except OSError as e:
    print("card file gone: OSError", e.errno)
storage.mount(card, "/sd", readonly=True)
print("remounted readonly:", os.listdir("/sd"))
try:
    open("/sd/new.txt", "w")
except OSError as e:
    print("write to the readonly card: OSError", e.errno)
print("left mounted at the end of the run")


# How storage refuses: each case prints its result or its exception.


def new_card():
    bdev = RAMBlockDevice(128)
    storage.VfsFat.mkfs(bdev)
    return storage.VfsFat(bdev)


first = new_card()
second = new_card()
os.mkdir("/mnt")
cases = [
    ("getmount('/') is the drive", lambda: type(storage.getmount("/")).__name__),
    ("mount(object())", lambda: storage.mount(object(), "/mnt")),
    ("mount at /nope", lambda: storage.mount(first, "/nope")),
    ("mount at /code.py", lambda: storage.mount(first, "/code.py")),
    ("mount at /", lambda: storage.mount(first, "/")),
    ("mount at /mnt", lambda: storage.mount(first, "/mnt")),
    ("mkdir /mnt/inner", lambda: os.mkdir("/mnt/inner")),
    ("mount inside /mnt", lambda: storage.mount(second, "/mnt/inner")),
    ("mount at /mnt again", lambda: storage.mount(second, "/mnt")),
    ("mkdir of the mount point", lambda: os.mkdir("/mnt")),
    ("remount /mnt", lambda: storage.remount("/mnt", False)),
    ("remount /mnt/inner", lambda: storage.remount("/mnt/inner")),
    ("remount /lib", lambda: storage.remount("/lib")),
    ("getmount /mnt is first", lambda: storage.getmount("/mnt") is first),
    ("getmount /lib", lambda: storage.getmount("/lib")),
    ("umount by object", lambda: storage.umount(first)),
    ("umount /mnt again", lambda: storage.umount("/mnt")),
    ("umount object again", lambda: storage.umount(first)),
    ("umount / (the drive)", lambda: storage.umount("/")),
    ("map_file", lambda: storage.map_file(open("/code.py", "rb"))),
    ("erase_filesystem(extended=True)", lambda: storage.erase_filesystem(extended=True)),
    ("disable_usb_drive", storage.disable_usb_drive),
    ("enable_usb_drive", storage.enable_usb_drive),
    ("unsafe_disable_usb_drive", storage.unsafe_disable_usb_drive),
    ("VfsFat", lambda: storage.VfsFat),
    ("code.py still readable", lambda: open("/code.py").read(6)),
]
for name, case in cases:
    try:
        print(name, "->", repr(case()))
    except Exception as e:
        print(name, "raises", type(e).__name__, repr(str(e)) if not isinstance(e, OSError) else e.errno)
supervisor.set_next_code_file("/next.py")
# board: file /next.py
import os

print("next run, /sd is the drive's again:", os.listdir("/sd"))

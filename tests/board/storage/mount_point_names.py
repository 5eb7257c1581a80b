# The names the drive gives a mount point's folders besides the spelling
# the program used: the generated 8.3 alias of a long folder name (for the
# mount point and for a folder above it) reaches the mounted volume, and a
# mount at the alias is the same mount point as one at the long name.  The
# folder that holds a mount point, under any spelling, is neither renamed
# nor removed while the volume is mounted (OSError EBUSY with the reason).
# A path relative to a folder of a mounted volume that leads out of it
# reaches the drive's file there, not one relative to an older current
# folder, and a mount point spelt with a final "/." or "//" is the mount
# point itself, as a final "." names any folder.  Unmounting the volume
# that holds the current folder makes "/" the current folder.
# board: lib ram_block_device
import os
import storage

from ram_block_device import RAMBlockDevice


def new_volume():
    bdev = RAMBlockDevice(128)
    storage.VfsFat.mkfs(bdev)
    return storage.VfsFat(bdev)


def attempt(call):
    try:
        return call()
    except OSError as e:
        return "OSError %d %s" % (e.errno, e.strerror or "")


for folder in ("/mount_points", "/mount_points/sdcard_long", "/lib/deeper"):
    os.mkdir(folder)
with open("/mount_points/sdcard_long/under.txt", "w") as f:
    f.write("the drive's own")
with open("/lib/code.py", "w") as f:
    f.write("not this one")

card = new_volume()
storage.mount(card, "/mount_points/sdcard_long")
# Each spelling of the mount point: writing through it, listing it, the
# volume it names, and a second mount there.
for spelling in ("/mount_points/SDCARD~1", "/MOUNT_~1/sdcard_long", "/mount_~1/sdcard~1", "/mount_points/sdcard_long/.",
                 "/mount_points//sdcard_long//"):
    name = spelling.rstrip("/.") + "/%d.txt" % len(os.listdir("/mount_points/sdcard_long"))
    with open(name, "w") as f:
        f.write(spelling)
    print("%-30s listdir %s getmount %s mount %s" % (
        spelling, sorted(os.listdir(spelling)), storage.getmount(spelling) is card,
        attempt(lambda: storage.mount(new_volume(), spelling))))

# The folders holding the mount point stay where they are.
for label, call, args in (("rename", os.rename, ("/mount_points", "/moved")),
                          ("rename", os.rename, ("/MOUNT_~1", "/moved")),
                          ("rename", os.rename, ("mount_points", "moved")),
                          ("rename", os.rename, ("/mount_points/SDCARD~1", "/moved")),
                          ("rmdir", os.rmdir, ("/mount_points/sdcard_long",)),
                          ("rmdir", os.rmdir, ("/mount_points",)),
                          ("remove", os.remove, ("/Mount_Points/SdCard_Long/.",))):
    print(label, args[0], attempt(lambda: call(*args)))
print("/ holds", sorted(os.listdir("/")))

# A final "." names the folder itself, on the drive and on the card.
os.mkdir("/mount_points/sdcard_long/sub")
print("stat", [hex(os.stat(p)[0]) for p in ("/lib/.", "/./lib/./", "/MOUNT_~1/SDCARD~1/sub/.", "/MOUNT_~1/SDCARD~1/.")])

# Out of the mounted volume by a relative path.
os.chdir("/lib/deeper")
os.chdir("/mount_points/sdcard_long")
with open("../../code.py") as f:
    print("../../code.py from", os.getcwd(), "starts", repr(f.read(5)))

# Unmounted under the current folder, which goes back to "/".
storage.umount("/MOUNT_~1/SDCARD~1/.")
print("unmounted; the current folder is", os.getcwd(), "and holds", sorted(os.listdir("."))[:2])
print("the drive's folder holds", sorted(os.listdir("/mount_points/sdcard_long")))
# Mounted at the alias, the long name reaches it as well.
storage.mount(card, "/mount_~1/sdcard~1")
print("mounted at the alias; the long name lists", sorted(os.listdir("/mount_points/sdcard_long")))
storage.umount("/mount_points/sdcard_long")
print("the drive's folder holds", sorted(os.listdir("/mount_points/sdcard_long")))

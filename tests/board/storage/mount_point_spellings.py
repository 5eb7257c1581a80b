# A mount point reached by the spellings the drive itself would follow into
# the folder it is mounted on: another letter case (beyond ASCII too), a
# trailing dot, doubled slashes, "." and "..", a path relative to the
# current folder.  Each
# spelling, given to open, os.listdir, os.stat, os.rename, storage.getmount,
# storage.mount and storage.umount, reaches the volume mounted there (or is
# refused as a second mount at the same place), never the drive's folder
# underneath, which still holds only its own file at the end.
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
        return "OSError %d" % e.errno


for folder in ("/sd", "/mnt", "/mnt/sd", "/café"):
    try:
        os.mkdir(folder)
    except OSError:
        pass
MOUNT_POINTS = ("/sd", "/mnt/sd", "/café")
for folder in MOUNT_POINTS:
    with open(folder + "/under.txt", "w") as f:
        f.write("the drive's own")

volumes = {at: new_volume() for at in MOUNT_POINTS}
for at in MOUNT_POINTS:
    storage.mount(volumes[at], at)

# (current folder, spelling, the mount point it names)
SPELLINGS = (
    ("/", "/SD", "/sd"),
    ("/", "/Sd.", "/sd"),
    ("/", "//sd/", "/sd"),
    ("/", "/mnt/../sd", "/sd"),
    ("/", "sd", "/sd"),
    ("/", "/MNT/SD", "/mnt/sd"),
    ("/", "/mnt//Sd", "/mnt/sd"),
    ("/", "/Mnt/./sD", "/mnt/sd"),
    ("/mnt", "SD", "/mnt/sd"),
    ("/mnt", "../MNT/sd", "/mnt/sd"),
    ("/", "/CAFÉ", "/café"),
)
for n, (cwd, spelling, at) in enumerate(SPELLINGS):
    os.chdir(cwd)
    name = spelling.rstrip("/") + "/f%d.txt" % n
    with open(name, "w") as f:
        f.write(spelling)
    os.rename(name, spelling + "/g%d.txt" % n)
    print("%-4s %-11s listdir %s stat %s getmount %s mount %s" % (
        cwd, spelling, "g%d.txt" % n in os.listdir(spelling), hex(os.stat(spelling)[0]),
        storage.getmount(spelling) is volumes[at], attempt(lambda: storage.mount(new_volume(), spelling))))
os.chdir("/")
for at in MOUNT_POINTS:
    print(at, "holds", sorted(os.listdir(at)))
for spelling in ("/SD", "/Mnt/Sd/", "/CAFÉ."):
    storage.umount(spelling)
for at in MOUNT_POINTS:
    print(at, "unmounted; the drive's folder holds", os.listdir(at))

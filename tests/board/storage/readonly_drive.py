# remount("/", readonly=True) hands the drive to the host: program writes
# fail with EROFS (30) while reads go on; remount("/") gives it back.
# board: args --port-resets=2
import os
import storage

storage.remount("/", readonly=True)
for name, write in [
    ("open for writing", lambda: open("/new.txt", "w")),
    ("mkdir", lambda: os.mkdir("/newdir")),
    ("remove", lambda: os.remove("/code.py")),
    ("rename", lambda: os.rename("/code.py", "/old.py")),
]:
    try:
        write()
        print(name, "passed")
    except OSError as e:
        print(name, "-> OSError", e.errno)
print("reading still works:", open("/code.py").read(12))
print("readonly:", storage.getmount("/").readonly)
storage.remount("/", False)
with open("/new.txt", "w") as f:
    f.write("writable again")
print(open("/new.txt").read(), storage.getmount("/").readonly)

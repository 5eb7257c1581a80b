# A few hundred files and directories made and deleted leave a volume that
# fsck.fat accepts, with only what the program kept.
# board: fsck
# board: show-file /keep/0007.txt
import os

os.mkdir("/keep")
os.mkdir("/tmp")
for i in range(300):
    folder = "/keep" if i % 10 == 7 else "/tmp"
    with open("%s/%04d.txt" % (folder, i), "w") as f:
        f.write("file %d\n" % i * (i % 5 + 1))
for i in range(0, 300, 3):
    os.mkdir("/tmp/d%03d" % i)
removed = 0
for name in os.listdir("/tmp"):
    path = "/tmp/" + name
    if os.stat(path)[0] & 0x4000:
        os.rmdir(path)
    else:
        os.remove(path)
    removed += 1
os.rmdir("/tmp")
print("removed", removed, "kept", len(os.listdir("/keep")), "root", sorted(os.listdir("/")))

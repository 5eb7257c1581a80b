# Records over one device, used one after another without both being
# mounted at once: a record keeps a FAT sector and a free-cluster hint from
# its last call, so once another record has used the device the first must
# not trust them.  Used unmounted, it is refused (OSError EBUSY) instead of
# giving out clusters the other gave out meanwhile; mounted, it opens the
# volume afresh and keeps every file written through the other.
# board: sd-card 1024
# board: sd-fsck
# board: lib report
import board
import gc
import os
import sdcardio
import storage
from microcontroller import pin
from report import attempt

sd = sdcardio.SDCard(board.SPI(), pin.P_10)


def write(volume, path, char, size):
    with volume.open(path, "w") as f:
        f.write(char * size)


first = storage.VfsFat(sd)
write(first, "/first.txt", "f", 3000)
reader = first.open("/first.txt", "r")
dropped = first.open("/first.txt", "r")
second = storage.VfsFat(sd)
for i in range(2):
    write(second, "/second%d.txt" % i, "s", 3000)
    attempt("unmounted record followed by another:", lambda: write(first, "/late%d.txt" % i, "l", 3000))
attempt("its reader reads:", lambda: reader.read(1))
attempt("and closes:", reader.close)
del dropped
gc.collect()

storage.mount(second, "/sd")
for i in range(3):
    with open("/sd/mounted%d.txt" % i, "w") as f:
        f.write("m" * 3000)
storage.umount("/sd")
storage.mount(first, "/sd")
with open("/sd/after.txt", "w") as f:
    f.write("a" * 5000)
for name in sorted(os.listdir("/sd")):
    data = open("/sd/" + name).read()
    print(name, len(data), sorted(set(data)))
storage.umount("/sd")

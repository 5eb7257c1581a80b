# A device mounted as one volume takes no second: another VfsFat over it
# (made before or after the mount) neither mounts nor reads or writes it,
# and mkfs does not format it under the mounted volume, all with OSError
# EBUSY (16).  Two volume records would each give out the same free
# clusters, cross-linking the files written through both.  Once the first
# is unmounted, the other mounts, finds every file written before, and the
# unmounted one is refused in its turn.  Also for a Python block device.
# board: sd-card 1024
# board: sd-fsck
# board: lib report
# board: lib ram_block_device
import board
import os
import sdcardio
import storage
from microcontroller import pin
from ram_block_device import RAMBlockDevice
from report import attempt

for path in ("/sd2", "/ram", "/ram2"):
    os.mkdir(path)
sd = sdcardio.SDCard(board.SPI(), pin.P_10)
early = storage.VfsFat(sd)
first = storage.VfsFat(sd)
storage.mount(first, "/sd")
with open("/sd/kept.txt", "w") as f:
    f.write("kept " * 400)

attempt("VfsFat over the mounted card:", lambda: storage.VfsFat(sd))
attempt("mount of a record made before:", lambda: storage.mount(early, "/sd2"))
attempt("mkfs of the mounted card:", lambda: storage.VfsFat.mkfs(sd))
attempt("open for writing by the other record:", lambda: early.open("/other.txt", "w"))
attempt("listing by the other record:", lambda: list(early.ilistdir("/")))
for i in range(8):
    with open("/sd/grow.txt", "a") as f:
        f.write(str(i) * 700)
    with open("/sd/n%d.txt" % i, "w") as f:
        f.write(str(i) * 1500)

storage.umount("/sd")
storage.mount(early, "/sd")
print("after the swap:", sorted(os.listdir("/sd")), len(open("/sd/grow.txt").read()))
attempt("listing by the unmounted record:", lambda: list(first.ilistdir("/")))
storage.umount("/sd")

ram = RAMBlockDevice(128)
storage.VfsFat.mkfs(ram)
storage.mount(storage.VfsFat(ram), "/ram")
attempt("second mount of a Python device:", lambda: storage.mount(storage.VfsFat(ram), "/ram2"))
attempt("mkfs of the mounted Python device:", lambda: storage.VfsFat.mkfs(ram))
with open("/ram/r.txt", "w") as f:
    f.write("ram")
print("ram:", os.listdir("/ram"))

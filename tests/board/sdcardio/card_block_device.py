# An SD card image of 1 MiB, formatted by mkfs.fat on the host, on the
# emulated card: its size, a raw block round trip, the FAT volume mounted at
# /sd with a file written and read back, the argument errors; afterwards
# fsck.fat accepts the image and mtools reads the file.
# board: sd-card 1024
# board: sd-fsck
# board: sd-show /notes/hello.txt
import board
import os
import sdcardio
import storage
from microcontroller import pin

sd = sdcardio.SDCard(board.SPI(), pin.P_10)
print("blocks:", sd.count())
boot = bytearray(512)
sd.readblocks(0, boot)
print("boot sector signature:", hex(boot[510]), hex(boot[511]))
# The last two blocks lie in the volume's unused clusters.
last = sd.count() - 2
sd.writeblocks(last, bytes(range(256)) * 4)
back = bytearray(1024)
sd.readblocks(last, back)
print("raw round trip:", back == bytes(range(256)) * 4)
sd.writeblocks(last, bytes(1024))
for label, call in [("513-byte buffer", lambda: sd.readblocks(0, bytearray(513))),
                    ("read-only buffer", lambda: sd.readblocks(0, bytes(512)))]:
    try:
        call()
    except Exception as e:
        print(label, "->", type(e).__name__, e)

storage.mount(storage.VfsFat(sd), "/sd")
os.mkdir("/sd/notes")
with open("/sd/notes/hello.txt", "w") as f:
    f.write("Hello from the board\n" * 40)
with open("/sd/notes/hello.txt") as f:
    text = f.read()
print("file back:", len(text), text.splitlines()[0])
print(os.listdir("/sd"), os.listdir("/sd/notes"))
storage.umount("/sd")
sd.deinit()
sd.deinit()
try:
    sd.count()
except ValueError as e:
    print("after deinit ->", e)

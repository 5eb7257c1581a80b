# A Python subclass of the SD card mounts as the card does: a FAT volume
# over it writes and reads a file, its own methods work beside the
# volume, and fsck.fat and mtools read the card afterwards.  A subclass of
# the filesystem type is refused by storage.mount with TypeError.
# board: sd-card 1024
# board: sd-fsck
# board: sd-show /sub.txt
import board
import os
import sdcardio
import storage
from microcontroller import pin


class Card(sdcardio.SDCard):
    def blocks(self):
        return self.count()


class Fat(storage.VfsFat):
    pass


card = Card(board.SPI(), pin.P_10)
print("blocks:", card.blocks())
vfs = storage.VfsFat(card)
storage.mount(vfs, "/sd")
with open("/sd/sub.txt", "w") as f:
    f.write("written through a subclass\n")
with open("/sd/sub.txt") as f:
    print("file back:", f.read().strip())
print(os.listdir("/sd"))
storage.umount("/sd")
try:
    storage.mount(Fat(card), "/sd")
except TypeError as e:
    print("TypeError:", e)
card.deinit()
try:
    card.blocks()
except ValueError as e:
    print("deinitialised card:", e)

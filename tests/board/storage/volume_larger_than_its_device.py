# A volume is mounted only whole within its device: one whose boot sector
# counts more sectors than the device has (a device cut short, an image
# larger than what holds it) is refused as no volume, changing nothing,
# while the same volume on its whole device mounts, and a device that does
# not tell its size (ioctl 4 answers None) mounts without the check.
# board: lib ram_block_device
import os
import storage
from ram_block_device import RAMBlockDevice


class Dev(RAMBlockDevice):
    """The same bytes, telling `count` blocks (None: not telling)."""

    def __init__(self, data, count):
        self.data = data
        self.count = count

    def ioctl(self, op, arg):
        return self.count if op == 4 else super().ioctl(op, arg)


data = bytearray(512 * 256)
storage.VfsFat.mkfs(Dev(data, 256))
before = bytes(data)
for count in (255, 128):
    try:
        storage.mount(storage.VfsFat(Dev(data, count)), "/sd")
        print(count, "blocks: mounted")
        storage.umount("/sd")
    except OSError as e:
        print(count, "blocks:", e, "unchanged:", bytes(data) == before)
for count in (256, None):
    storage.mount(storage.VfsFat(Dev(data, count)), "/sd")
    with open("/sd/f.txt", "w") as f:
        f.write("on %s blocks" % count)
    print(count, "blocks:", os.listdir("/sd"), open("/sd/f.txt").read())
    storage.umount("/sd")

# A volume is mounted only whole within its device: one whose boot sector
# counts more sectors than the device has (a device cut short, an image
# larger than what holds it) is refused as no volume, changing nothing,
# while the same volume on its whole device mounts, and a device that does
# not tell its size (ioctl 4 answers None) mounts without the check.
import os
import storage


class Dev:
    def __init__(self, data, count):
        self.data = data
        self.count = count

    def readblocks(self, n, buf):
        buf[:] = self.data[n * 512:n * 512 + len(buf)]

    def writeblocks(self, n, buf):
        self.data[n * 512:n * 512 + len(buf)] = buf

    def ioctl(self, op, arg):
        if op == 4:
            return self.count
        if op == 5:
            return 512
        return 0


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

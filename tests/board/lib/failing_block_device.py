# Block devices whose writes fail on demand, for programs that make a close
# fail: the next `fails` writes raise OSError EIO (or fill the heap, or wait
# for the Ctrl-C that the test sends once the device says so, as `raises`
# says), and every write from block `bad` on raises (a bad block), until it
# is set back to 0.  It serves the blocks of the device it wraps:
# Failing(RAMBlockDevice(64)).
import time


class Failing:
    fails = 0
    bad = 0
    raises = "device"
    writes = 0

    def __init__(self, device):
        self.device = device

    def readblocks(self, block, buf):
        self.device.readblocks(block, buf)

    def ioctl(self, op, arg):
        return self.device.ioctl(op, arg)

    def writeblocks(self, block, buf):
        if 0 < self.bad <= block:
            raise OSError(5, "device failed")
        if self.fails:
            self.fails -= 1
            if self.raises == "full heap":
                hog = []
                while True:
                    hog.append(bytearray(1024))
            if self.raises == "Ctrl-C":
                print("waiting in the device for a Ctrl-C")
                while True:
                    time.sleep(0.01)
            raise OSError(5, "device failed")
        self.writes += 1
        self.device.writeblocks(block, buf)


def fail_close(vfs, device, name, data):
    """Writes `data` to the file `name` of the record `vfs` and closes it with
    the device failing once: answers the close's error number."""
    f = vfs.open(name, "w")
    f.write(data)
    device.fails = 1
    try:
        f.close()
    except OSError as e:
        return e.errno
    raise AssertionError("the close did not fail")

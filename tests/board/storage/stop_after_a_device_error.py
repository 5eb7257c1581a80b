# A block device written in Python whose call fails with its own error, and
# whose next call in the same operation is stopped (KeyboardInterrupt from
# its code, or a real Ctrl-C while it waits): the operation fails with the
# stop, or the stop comes out of the program's next step, never only the
# device's error.  A Ctrl-C a user typed is never lost behind a device error
# the program catches.
# board: lib ram_block_device
# board: send-after "device waits\r\n" "\x03"
import os
import storage
import time

from ram_block_device import RAMBlockDevice


class Device(RAMBlockDevice):
    plan = ()

    def step(self):
        if self.plan:
            now, self.plan = self.plan[0], self.plan[1:]
            if now == "wait":
                print("device waits")
                while True:
                    time.sleep(0.01)
            if now is not None:
                raise now

    def readblocks(self, block, buf):
        self.step()
        super().readblocks(block, buf)

    def writeblocks(self, block, buf):
        self.step()
        super().writeblocks(block, buf)

    def ioctl(self, op, arg):
        if op == 3:
            self.step()
        return super().ioctl(op, arg)


dev = Device(128)
storage.VfsFat.mkfs(dev)
os.mkdir("/v")
storage.mount(storage.VfsFat(dev), "/v")
for i in range(3):
    with open("/v/f%d.txt" % i, "w") as f:
        f.write(str(i) * 3000)


def remount():
    # A fresh record reads what the device holds, so every call reads it.
    storage.umount("/v")
    storage.mount(storage.VfsFat(dev), "/v")


def outcome(call):
    # What the call raised, or what the next step of the program raised.
    try:
        call()
        time.sleep(0.001)
        return "done"
    except BaseException as e:
        return type(e).__name__


# A new folder's several writes go on past a failed one.
seen = set()
for at in range(8):
    remount()
    dev.plan = (None,) * at + (OSError(5, "bad block"), KeyboardInterrupt())
    result = outcome(lambda: os.mkdir("/v/d"))
    if not dev.plan:
        seen.add(result)
    dev.plan = ()
print("mkdir, error then stop:", sorted(seen))

remount()
dev.plan = (None, None, None, OSError(5, "bad block"), "wait")
print("mkdir, error then Ctrl-C:", outcome(lambda: os.mkdir("/v/e")))
dev.plan = ()
remount()
print(sorted(os.listdir("/v")))

# A block device written in Python that raises inside a file operation (its
# own error, or Ctrl-C while it waits): the operation raises that exception,
# and the FAT engine is left sound: the file closed on the failed close gives
# its write lock back and opens again for writing, and the volume works on.
# A close that Ctrl-C stopped leaves the file open, and closing it again
# finishes it (a second close of the failed one does nothing).
# Opening and importing over a device whose read fails at each of its calls
# in turn (with its own OSError, or KeyboardInterrupt): the call raises
# what the device raised, never an ImportError or nothing; a file opened
# for appending never writes over its start; and a later call, on the
# volume or one that fails before any device call, raises only its own error.
# board: lib ram_block_device
# board: send-after "slow device\r\n" "\x03"
import os
import storage
import sys
import time

from ram_block_device import RAMBlockDevice


class FlakyDevice(RAMBlockDevice):
    trouble = None

    def writeblocks(self, block, buf):
        if self.trouble == "error":
            raise ValueError("device gone")
        if self.trouble == "slow":
            print("slow device")
            while True:
                time.sleep(0.01)
        super().writeblocks(block, buf)


bdev = FlakyDevice(128)
storage.VfsFat.mkfs(bdev)
storage.mount(storage.VfsFat(bdev), "/sd")
for trouble in ("error", "slow"):
    f = open("/sd/%s.txt" % trouble, "w")
    f.write("x" * 1000)
    bdev.trouble = trouble
    try:
        f.close()
        print(trouble, "close passed")
    except BaseException as e:
        print(trouble, "close raises", type(e).__name__, e)
    bdev.trouble = None
    f.close()
    with open("/sd/%s.txt" % trouble, "w") as f:
        f.write("again")
    print(trouble, "opened again:", open("/sd/%s.txt" % trouble).read(), os.listdir("/sd"))



class FailingRead(RAMBlockDevice):
    reads = -1
    error = None

    def readblocks(self, block, buf):
        self.reads -= 1
        if self.reads == 0:
            raise self.error
        super().readblocks(block, buf)


def remount():
    # A fresh record reads what the device holds, so every call reads it.
    storage.umount("/rd")
    storage.mount(storage.VfsFat(dev), "/rd")


def append(at):
    dev.reads = at
    f = open("/rd/f.txt", "ab")
    try:
        f.write(b"+")
        f.close()
    finally:
        # A close the stop cut short is finished; a failed file has ended.
        dev.reads = -1
        try:
            f.close()
        except OSError:
            pass


def read_whole(at):
    dev.reads = at
    with open("/rd/f.txt", "rb") as f:
        f.read()


modules = 0


def import_module(at):
    global modules
    modules += 1
    with open("/rd/m%d.py" % modules, "w") as f:
        f.write("x = 1\n")
    remount()
    dev.reads = at
    __import__("m%d" % modules)


def outcome(call, error):
    try:
        call()
        return "done"
    except BaseException as e:
        return "the device's" if e is error else "%s %s" % (type(e).__name__, e)


dev = FailingRead(128)
storage.VfsFat.mkfs(dev)
os.mkdir("/rd")
storage.mount(storage.VfsFat(dev), "/rd")
sys.path.append("/rd")
unformatted = storage.VfsFat(RAMBlockDevice(64))
start = b"s" * 5000
for error in (OSError(19, "card gone"), KeyboardInterrupt()):
    dev.error = error
    for name, call in (("open ab", append), ("open rb", read_whole), ("import", import_module)):
        seen = set()
        later = set()
        for at in range(1, 7):
            with open("/rd/f.txt", "wb") as f:
                f.write(start)
            remount()
            seen.add(outcome(lambda: call(at), error))
            dev.reads = -1
            # Its first failing call after the failure makes no device call.
            later.add(outcome(lambda: unformatted.mount(False, False), None))
            later.add(outcome(lambda: os.stat("/rd/none"), None))
            if open("/rd/f.txt", "rb").read() not in (start, start + b"+"):
                seen.add("the file's start changed")
        print(type(error).__name__, name, "|", sorted(seen), "| later:", sorted(later))

# A close stopped by Ctrl-C, or one whose device raised once, leaves its
# file for the volume to settle before the volume is next used: whatever the
# next call is (a stat, a listing, opening the file, reading another file,
# a reader open from before), it sees the 5000 bytes the writes accepted.
# While the device still fails, that call raises the device's error and the
# next one, with the device working again, settles the file.
# board: lib ram_block_device
import os, storage
from ram_block_device import RAMBlockDevice


class Failing(RAMBlockDevice):
    fails = 0  # how many of the next writes raise `stop`
    stop = None

    def writeblocks(self, block, buf):
        if self.fails:
            self.fails -= 1
            raise self.stop()
        super().writeblocks(block, buf)


def mount_with_a_left_file(stop, fails_after):
    """A new volume on /v holding other.txt, and f.txt whose close the
    device stopped: it then raises `fails_after` more times."""
    dev = Failing(256)
    storage.VfsFat.mkfs(dev)
    storage.mount(storage.VfsFat(dev), "/v")
    with open("/v/other.txt", "w") as g:
        g.write("o" * 100)
    with open("/v/f.txt", "w") as f:
        f.write("old")
    reader = open("/v/f.txt")
    f = open("/v/f.txt", "w")
    f.write("0123456789" * 500)
    dev.stop, dev.fails = stop, 1 + fails_after
    try:
        f.close()
    except BaseException as e:
        print("  close:", type(e).__name__)
    return reader


def whole(text):
    return len(text) == 5000 and text == "0123456789" * 500


def stat(reader):
    return os.stat("/v/f.txt")[6]


def listdir(reader):
    return sorted(os.listdir("/v"))


def read_it(reader):
    with open("/v/f.txt") as f:
        return whole(f.read())


def read_another(reader):
    with open("/v/other.txt") as g:
        return len(g.read())


def reader_from_before(reader):
    return whole(reader.read())


OPERATIONS = (("stat", stat), ("listdir", listdir), ("open and read", read_it),
              ("read another file", read_another), ("a reader open from before", reader_from_before))
STOPS = (("stopped", KeyboardInterrupt), ("failed", lambda: OSError(5, "device failed")))

try:
    os.mkdir("/v")
except OSError:
    pass
for stop_name, stop in STOPS:
    for fails_after in (0, 1):
        for op_name, op in OPERATIONS:
            print(op_name, "after a", stop_name, "close" + (", the device failing again" if fails_after else ""))
            reader = mount_with_a_left_file(stop, fails_after)
            if fails_after:
                try:
                    print("  not refused:", op(reader))
                except BaseException as e:
                    print("  raises:", type(e).__name__, getattr(e, "errno", ""))
            print("  ->", op(reader), "size", os.stat("/v/f.txt")[6], "whole", read_it(reader))
            reader.close()
            storage.umount("/v")

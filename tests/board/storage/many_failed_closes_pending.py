# Forty records used without a mount, each over a device of its own, each
# with a failed close still to write, the records dropped and collected:
# every device's next user writes its record's file whole.  The finish
# meeting a full heap (MemoryError in the device's code) or a Ctrl-C there
# (KeyboardInterrupt) raises that and keeps the bytes for the next try.
# board: lib ram_block_device
# board: lib failing_block_device
# board: send-after "waiting in the device for a Ctrl-C\r\n" "\x03"
import gc, storage
from ram_block_device import RAMBlockDevice
from failing_block_device import Failing, fail_close

DATA = "0123456789" * 200


def pending():
    dev = Failing(RAMBlockDevice(24))
    storage.VfsFat.mkfs(dev)
    fail_close(storage.VfsFat(dev), dev, "/f.txt", DATA)
    gc.collect()
    return dev


def whole(dev):
    with storage.VfsFat(dev).open("/f.txt", "r") as f:
        return f.read() == DATA


devs = [pending() for i in range(40)]
print("pending:", len(devs))
print("all whole:", all(whole(d) for d in devs))

for name in ("full heap", "Ctrl-C"):
    dev = pending()
    dev.raises = name
    dev.fails = 1
    try:
        print(name, "use:", whole(dev))
    except (MemoryError, KeyboardInterrupt) as e:
        print(name, "use:", type(e).__name__)
    gc.collect()
    print(name, "again:", whole(dev))

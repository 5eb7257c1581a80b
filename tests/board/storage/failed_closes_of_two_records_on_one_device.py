# Two records used without a mount over one device, each in turn with a
# close that failed: the older record's file is written by the newer one's
# making, the newer one's by the device's next user, and the older record's
# plain calls answer EBUSY meanwhile (another record has used the device).
# The device's next user being the record itself mounted, or mounted
# read-only (what the close left is written, nothing after), and an older
# record mounted read-only while the newer one holds a failed close.  A
# format while the finish keeps failing (a bad block under the held file)
# formats: the file goes with the volume the format replaces, and the
# device is no longer held; a Ctrl-C in that finish stops the format, the
# file still held.
# board: lib ram_block_device
# board: lib failing_block_device
# board: send-after "waiting in the device for a Ctrl-C\r\n" "\x03"
import gc, os, storage
from ram_block_device import RAMBlockDevice
from failing_block_device import Failing, fail_close

A = "a" * 5000
B = "b" * 3000


def record_with_a_failed_close(name, data):
    dev = Failing(RAMBlockDevice(128))
    storage.VfsFat.mkfs(dev)
    vfs = storage.VfsFat(dev)
    fail_close(vfs, dev, name, data)
    return dev, vfs


def content(vfs, name):
    with vfs.open(name, "r") as f:
        return len(f.read())


def attempt(label, call):
    try:
        print(label, call())
    except OSError as e:
        print(label, type(e).__name__, e)


try:
    os.mkdir("/v")
except OSError:
    pass

print("two records in turn")
dev, old = record_with_a_failed_close("/a.txt", A)
new = storage.VfsFat(dev)
fail_close(new, dev, "/b.txt", B)
attempt("  old record's stat:", lambda: old.stat("/a.txt")[6])
attempt("  old record's listdir:", lambda: sorted(old.ilistdir("/")))
del new
gc.collect()
third = storage.VfsFat(dev)
print("  a third reads:", content(third, "/a.txt"), content(third, "/b.txt"))

print("the same record mounted")
dev, vfs = record_with_a_failed_close("/a.txt", A)
storage.mount(vfs, "/v")
print("  reads:", len(open("/v/a.txt").read()))
storage.umount("/v")
print("  another reads:", content(storage.VfsFat(dev), "/a.txt"))

print("the same record mounted read-only")
dev, vfs = record_with_a_failed_close("/a.txt", A)
storage.mount(vfs, "/v", readonly=True)
w = dev.writes
print("  reads:", len(open("/v/a.txt").read()), os.listdir("/v"))
attempt("  write:", lambda: open("/v/c.txt", "w"))
print("  wrote after the mount:", dev.writes - w)
storage.umount("/v")
print("  another reads:", content(storage.VfsFat(dev), "/a.txt"))

print("an older record mounted read-only while a newer holds a failed close")
dev, old = record_with_a_failed_close("/a.txt", A)
new = storage.VfsFat(dev)
fail_close(new, dev, "/b.txt", B)
storage.mount(old, "/v", readonly=True)
w = dev.writes
print("  reads:", sorted(os.listdir("/v")), len(open("/v/b.txt").read()))
print("  wrote after the mount:", dev.writes - w)
storage.umount("/v")

print("mkfs while the finish keeps failing")
dev, vfs = record_with_a_failed_close("/a.txt", A)
del vfs
gc.collect()
# The blocks past the volume's tables go bad: the held file's last block can
# never be written, while a format writes the tables only.
boot = dev.device.data[:512]
dev.bad = (boot[14] | boot[15] << 8) + boot[16] * (boot[22] | boot[23] << 8) + (boot[17] | boot[18] << 8) * 32 // 512
attempt("  a new record:", lambda: storage.VfsFat(dev))
for i in range(2):
    attempt("  mkfs:", lambda: storage.VfsFat.mkfs(dev))
dev.bad = 0
attempt("  then a new record lists:", lambda: [e[0] for e in storage.VfsFat(dev).ilistdir("/")])

print("mkfs with a Ctrl-C in the finish")
dev, vfs = record_with_a_failed_close("/a.txt", A)
del vfs
gc.collect()
dev.raises = "Ctrl-C"
dev.fails = 1
try:
    storage.VfsFat.mkfs(dev)
except KeyboardInterrupt:
    print("  mkfs: KeyboardInterrupt")
print("  a new record reads:", content(storage.VfsFat(dev), "/a.txt"))

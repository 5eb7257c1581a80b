# Unmounting a card's volume ends every file and listing opened on it:
# read, readinto, readline, seek, tell and iteration then raise OSError
# EINVAL (22), in text and binary mode, and close() raises nothing.  The
# card mounted again through a new VfsFat gives the removed file's clusters
# to another file; the ended files never read that file's bytes.  Mounting
# the same VfsFat object again does not bring its files back.  A file open
# for writing refuses the unmount (EBUSY, 16) and writes on whole; a
# dropped ended file is finalised quietly.  A listing holds its volume.
# board: sd-card 1024
# board: sd-fsck
import board
import gc
import os
import sdcardio
import storage
from microcontroller import pin

sd = sdcardio.SDCard(board.SPI(), pin.P_10)
first = storage.VfsFat(sd)
storage.mount(first, "/sd")
with open("/sd/old.txt", "w") as f:
    f.write("old line\n" * 1000)
for name in ("a.txt", "b.txt", "c.txt"):
    with open("/sd/" + name, "w") as f:
        f.write(name)


def attempt(label, action):
    try:
        print(label, "->", repr(action())[:24])
    except OSError as e:
        print(label, "-> OSError", e.errno)


binary = open("/sd/old.txt", "rb")
text = open("/sd/old.txt")
print("before:", binary.read(9), repr(text.readline()))
listing = first.ilistdir("/")
print("listed:", next(listing)[0])
dropped = open("/sd/a.txt", "rb")
storage.umount("/sd")

second = storage.VfsFat(sd)
storage.mount(second, "/sd")
os.remove("/sd/old.txt")
with open("/sd/new.txt", "w") as f:
    f.write("NEW LINE\n" * 1000)
for label, action in [
    ("read", lambda: binary.read(18)),
    ("readinto", lambda: binary.readinto(bytearray(18))),
    ("readline", lambda: binary.readline()),
    ("seek", lambda: binary.seek(4000)),
    ("tell", lambda: binary.tell()),
    ("text read", lambda: text.read(18)),
    ("text readline", lambda: text.readline()),
    ("text iteration", lambda: next(iter(text))),
    ("text seek", lambda: text.seek(0)),
    ("listing", lambda: next(listing)),
    ("listing ended", lambda: list(listing)),
]:
    attempt(label, action)
for f in (binary, text):
    f.close()
    f.close()
print("closed quietly")
del dropped
gc.collect()

# The same object mounted again: its files from before stay ended.
reader = open("/sd/new.txt")
print("reader:", repr(reader.readline()))
storage.umount(second)
storage.mount(second, "/sd")
attempt("reader after the object's remount", lambda: reader.read(9))
reader.close()
print("volume after:", sorted(os.listdir("/sd")), len(open("/sd/new.txt").read()))

writer = open("/sd/new.txt", "a")
writer.write("tail\n")
attempt("umount with a writer", lambda: storage.umount("/sd"))
writer.write("end\n")
writer.close()
print("written:", repr(open("/sd/new.txt").read()[-18:]))
storage.umount("/sd")
print("unmounted")

# A listing keeps the volume it lists alive.
listing = storage.VfsFat(sd).ilistdir("/")
gc.collect()
junk = [bytearray(b"\xff" * 64) for _ in range(400)]
print("listing of a dropped volume:", sorted(entry[0] for entry in listing))

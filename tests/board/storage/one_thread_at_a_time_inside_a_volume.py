# A sound plays from a file on a volume whose Python device sleeps inside a
# read, on the output's thread: every call of the program on that volume
# meanwhile waits until the read has left the volume, then runs and works;
# the sleeping code's own call on its volume raises OSError EBUSY at once
# (it would wait for itself), and other volumes serve both.  The sound
# plays on, and the volume reads back whole; a read whose code raises
# leaves the volume free as well.
# board: lib ram_block_device
# board: lib audio_read_hook
import os
import storage
import time

import board
from audio_read_hook import mount_sound

device, sound = mount_sound()
with open("/ram/kept.txt", "wb") as f:
    f.write(b"kept" * 300)
reader = open("/ram/kept.txt", "rb")
writer = open("/ram/log.txt", "wb")
writer.write(b"first ")
listing = storage.getmount("/ram").ilistdir("/")
next(listing)

inside = []
left = []


def outcome(call):
    try:
        result = call()
    except OSError as e:
        return "OSError %d" % e.errno
    return "ok" if result is None else repr(result)


def hook():
    # On the output's thread, inside the volume's read.
    inside.append(outcome(lambda: os.listdir("/ram")))
    inside.append(outcome(lambda: len(os.listdir("/")) > 0))
    time.sleep(0.2)
    left.append(time.monotonic())


calls = (
    ("open to read", lambda: open("/ram/kept.txt", "rb").read(4)),
    ("read", lambda: reader.read(4)),
    ("seek", lambda: reader.seek(600)),
    ("listdir", lambda: sorted(os.listdir("/ram"))),
    ("listing goes on", lambda: next(listing)[0]),
    ("stat", lambda: os.stat("/ram/kept.txt")[6]),
    ("write", lambda: writer.write(b"second")),
    ("flush", lambda: writer.flush()),
    ("close", lambda: writer.close()),
    ("create", lambda: open("/ram/new.txt", "wb").close()),
    ("mkdir", lambda: os.mkdir("/ram/d")),
    ("rename", lambda: os.rename("/ram/kept.txt", "/ram/moved.txt")),
    ("remove", lambda: os.remove("/ram/new.txt")),
    ("statvfs", lambda: os.statvfs("/ram")[3] > 0),
)

i2s = board.I2SOUT()
i2s.play(sound(), loop=True)
time.sleep(0.05)
for name, call in calls:
    inside.clear()
    left.clear()
    device.hook = hook
    while not inside:
        time.sleep(0.01)
    drive = "ram" in os.listdir("/")
    result = outcome(call)
    print(name + ":", result, "| after the read:", bool(left), "| drive meanwhile:", drive)
print("own volume from inside:", inside[0])
print("other volume from inside:", inside[1])
print("playing:", i2s.playing)
i2s.stop()

reader.close()
with open("/ram/log.txt", "rb") as f:
    print("log:", f.read())
with open("/ram/moved.txt", "rb") as f:
    print("moved whole:", f.read() == b"kept" * 300)
print("listing:", sorted(os.listdir("/ram")))


def refuse():
    raise ValueError("read refused")


# A read whose code raises leaves the volume free for the program.
i2s.play(sound(), loop=True)
time.sleep(0.05)
device.hook = refuse
time.sleep(0.1)
print("after a raising read:", outcome(lambda: sorted(os.listdir("/ram"))), i2s.playing)
print("done")

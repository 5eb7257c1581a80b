# A WAV file on a RAM volume whose device runs a hook once, from the next
# read of a block: code a source's read runs while the output plays.
import array

import audiocore
import os
import storage
import struct
import time

from ram_block_device import RAMBlockDevice


class HookedDevice(RAMBlockDevice):
    hook = None

    def readblocks(self, block, buf):
        hook, self.hook = self.hook, None
        if hook is not None:
            print("in read")
            hook()
        super().readblocks(block, buf)


def mount_sound(path="/ram"):
    """Mounts a volume holding a 2 s WAV file at `path`: the device and a
    function that answers a new WaveFile of the file."""
    device = HookedDevice(256)
    storage.VfsFat.mkfs(device)
    os.mkdir(path)
    storage.mount(storage.VfsFat(device), path)
    data = bytes(32000)
    fmt = struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
    with open(path + "/s.wav", "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data"
                + struct.pack("<I", len(data)) + data)
    return device, lambda: audiocore.WaveFile(open(path + "/s.wav", "rb"))


# Hooks that never return.
def spin():
    while True:
        pass


def sleep():
    while True:
        time.sleep(0.01)


def sleep_inside(device):
    """Makes the device's next read sleep for ever, and returns once a read
    (the playing sound's, on the output's thread) is inside it."""
    inside = []

    def hook():
        inside.append(True)
        sleep()

    device.hook = hook
    while not inside:
        time.sleep(0.01)


def sleep_catching():
    """Sleeps for ever, catching every end it is asked to take."""
    while True:
        try:
            time.sleep(1000)
        except BaseException:
            pass


def ms():
    return time.monotonic_ns() // 1000000


def short():
    """A 0.1 s sound at the mount's rate, to play beside a hooked one."""
    return audiocore.RawSample(array.array("h", [1000, -1000] * 400), sample_rate=8000)

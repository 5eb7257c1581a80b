# The device's next user running on the sound output's thread (code a
# playing sound's read runs): a new record over a device whose dropped
# record holds a failed close writes that file first there, as on the
# program's thread, and a device failing again there raises in that code,
# the bytes kept for the program's next try.
# board: lib ram_block_device
# board: lib audio_read_hook
# board: lib failing_block_device
import gc, time
import board, storage
from ram_block_device import RAMBlockDevice
from audio_read_hook import mount_sound
from failing_block_device import Failing, fail_close

DATA = "0123456789" * 500


def whole(dev):
    with storage.VfsFat(dev).open("/f.txt", "r") as f:
        return f.read() == DATA


device, sound = mount_sound()
i2s = board.I2SOUT()
i2s.play(sound(), loop=True)
time.sleep(0.05)
for fails_again in (0, 1):
    dev = Failing(RAMBlockDevice(64))
    storage.VfsFat.mkfs(dev)
    fail_close(storage.VfsFat(dev), dev, "/f.txt", DATA)
    gc.collect()
    dev.fails = fails_again
    seen = []

    def hook():
        try:
            seen.append(whole(dev))
        except OSError as e:
            seen.append(str(e))

    device.hook = hook
    while not seen:
        time.sleep(0.01)
    print("in the sound's read:", seen[0])
    print("the program after:", whole(dev))
i2s.stop()

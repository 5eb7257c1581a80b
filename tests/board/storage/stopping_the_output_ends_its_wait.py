# The program's own read of a volume runs its device's code, which sleeps
# and then stops the sound output whose next read waits meanwhile for the
# volume: the stop ends that wait (no error is reported), the program's
# read finishes, and the output plays again afterwards.
# board: lib ram_block_device
# board: lib audio_read_hook
import os
import time

import board
from audio_read_hook import mount_sound

device, sound = mount_sound()
with open("/ram/kept.txt", "wb") as f:
    f.write(b"kept" * 300)
i2s = board.I2SOUT()


def hook():
    # On the program's thread, inside the volume: the output's next read
    # waits for it meanwhile.
    time.sleep(0.2)
    i2s.stop()
    print("stopped inside:", i2s.playing)


i2s.play(sound(), loop=True)
time.sleep(0.05)
device.hook = hook
with open("/ram/kept.txt", "rb") as f:
    print("read:", f.read(4))
print("free:", sorted(os.listdir("/ram")))
i2s.play(sound(), loop=True)
time.sleep(0.1)
print("plays again:", i2s.playing)

# stop(), play() and deinit() from the program while code a source's read
# runs on the output's thread waits for ever: the call returns at once and
# that code unwinds with SystemExit from its wait (raised again at its next
# wait when it catches it), with no error line; the program then ends while
# such code sleeps, and the board resets and ends.
# board: lib ram_block_device
# board: lib audio_read_hook
import time

import board
from audio_read_hook import mount_sound, sleep

device, sound = mount_sound()
i2s = board.I2SOUT()


def ms():
    return time.monotonic_ns() // 1000000


def sleeps_for_ever():
    sleep()


def catches_once():
    try:
        time.sleep(1000)
    except Exception:
        print("never: not an Exception")
    except BaseException as e:
        print("hook ends:", type(e).__name__)
    time.sleep(1000)


def stop():
    i2s.stop()


def play():
    # Made before the code waits inside the volume, which is busy until then.
    i2s.play(upcoming)


def deinit():
    global i2s
    i2s.deinit()
    i2s = board.I2SOUT()


for hook in (sleeps_for_ever, catches_once):
    for call in (stop, play, deinit):
        upcoming = sound()
        i2s.play(sound(), loop=True)
        time.sleep(0.05)
        device.hook = hook
        time.sleep(0.1)
        start = ms()
        call()
        print(hook.__name__, call.__name__, "took", ms() - start, "ms | playing:", i2s.playing)
        time.sleep(0.3)
        print("  after 300 ms | playing:", i2s.playing)
        i2s.stop()
i2s.play(sound(), loop=True)
time.sleep(0.05)
device.hook = sleep
time.sleep(0.1)
print("ends while the hook sleeps")

# Code a sound source's read runs on the output's own thread while the
# program goes on gives way to Ctrl-C: a read that spins, one that sleeps
# for ever (the program runs meanwhile) and one that sleeps in the source's
# first read inside play().  KeyboardInterrupt reaches the program.
# board: lib ram_block_device
# board: lib audio_read_hook
# board: send-after "spins\r\nin read\r\n" "\x03"
# board: send-after "sleeps\r\nin read\r\n" "\x03"
# board: send-after "sleeps in play()\r\nin read\r\n" "\x03"
import time

import board
from audio_read_hook import mount_sound, sleep, spin

device, sound = mount_sound()
i2s = board.I2SOUT()


def attempt(name, hook, in_play=False):
    print(name)
    try:
        if in_play:
            device.hook = hook
            i2s.play(sound(), loop=True)
        else:
            i2s.play(sound(), loop=True)
            time.sleep(0.1)
            device.hook = hook
        while True:
            time.sleep(0.01)
    except KeyboardInterrupt:
        print("interrupted")
    i2s.stop()


attempt("spins", spin)
attempt("sleeps", sleep)
attempt("sleeps in play()", sleep, True)
i2s.play(sound())
time.sleep(0.1)
print("plays on:", i2s.playing)

# Code a sound source's read runs on the output's own thread while the
# program goes on gives way to Ctrl-C: a read that spins, one that sleeps
# for ever (the program runs meanwhile) and one that sleeps in the source's
# first read inside play(), also reads whose handlers catch every exception
# and spin or sleep again.  KeyboardInterrupt reaches the program.
# board: lib ram_block_device
# board: lib audio_read_hook
# board: send-after "in read\r\n" "\x03"
# board: send-after "in read\r\n" "\x03"
# board: send-after "in read\r\n" "\x03"
# board: send-after "in read\r\n" "\x03"
# board: send-after "in read\r\n" "\x03"
import time

import board
from audio_read_hook import mount_sound, sleep, spin

device, sound = mount_sound()
i2s = board.I2SOUT()
# The sounds are kept to the end: their files, which the interrupted reads
# left in error, close at the clean-up without a word (each read's error
# has been reported where it happened).
sounds = []


def play_new():
    sounds.append(sound())
    i2s.play(sounds[-1], loop=True)


def catching(hook):
    def catches():
        while True:
            try:
                hook()
            except BaseException:
                pass
    return catches


def attempt(name, hook, in_play=False):
    print(name)
    try:
        if in_play:
            device.hook = hook
            play_new()
        else:
            play_new()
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
attempt("spins catching", catching(spin))
attempt("sleeps catching", catching(sleep))
play_new()
time.sleep(0.1)
print("plays on:", i2s.playing)

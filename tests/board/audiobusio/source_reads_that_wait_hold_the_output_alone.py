# Code a sound source's read runs on the output's own thread that waits (one
# long sleep, many short ones, short ones for ever) holds the output alone:
# the program's own 10 ms sleeps take 10 ms of simulated time meanwhile, the
# output plays on, the waits of that code take their own time, and Ctrl-C
# still reaches the program.
# board: lib ram_block_device
# board: lib audio_read_hook
# board: send-after "waiting\r\n" "\x03"
import time

import board
from audio_read_hook import mount_sound, sleep

device, sound = mount_sound()
i2s = board.I2SOUT()
i2s.play(sound(), loop=True)
time.sleep(0.1)


def ms():
    return time.monotonic_ns() // 1000000


hook_lengths = []


def timed(wait):
    def hook():
        start = ms()
        wait()
        hook_lengths.append(ms() - start)

    return hook


# The lengths, in ms, of 20 sleeps of 10 ms of the program's.
def program_sleeps():
    lengths = []
    for _ in range(20):
        start = ms()
        time.sleep(0.01)
        lengths.append(ms() - start)
    return sorted(set(lengths))


def naps():
    for _ in range(50):
        time.sleep(0.01)


for name, wait in [("one sleep of 1 s", lambda: time.sleep(1)), ("50 sleeps of 10 ms", naps)]:
    device.hook = timed(wait)
    time.sleep(0.1)
    lengths = program_sleeps()
    print(name, "| program's sleeps:", lengths, "| hook returned:", hook_lengths, "| playing:", i2s.playing)
    while not hook_lengths:
        time.sleep(0.01)
    print(name, "| hook took:", hook_lengths.pop(), "| playing:", i2s.playing)

device.hook = sleep
time.sleep(0.1)
print("sleeps for ever | program's sleeps:", program_sleeps(), "| playing:", i2s.playing)
print("waiting")
try:
    while True:
        time.sleep(0.01)
except KeyboardInterrupt:
    print("interrupted")
i2s.stop()
print("stopped | playing:", i2s.playing)

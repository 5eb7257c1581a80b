# The program's call waits for a volume whose device's read code, on the
# sound output's thread, sleeps for ever: Ctrl-C ends the wait with
# KeyboardInterrupt (not an OSError), caught or not, and other volumes
# serve the program meanwhile.
# board: lib ram_block_device
# board: lib audio_read_hook
# board: send-after "waiting\r\n" "\x03"
# board: send-after "waiting again\r\n" "\x03"
import os
import time

import board
from audio_read_hook import mount_sound, sleep_inside

device, sound = mount_sound()
i2s = board.I2SOUT()


def play_and_sleep_inside():
    i2s.play(sound(), loop=True)
    time.sleep(0.05)
    sleep_inside(device)


play_and_sleep_inside()
print("drive meanwhile:", "ram" in os.listdir("/"))
try:
    print("waiting")
    os.listdir("/ram")
except KeyboardInterrupt:
    print("interrupted")
play_and_sleep_inside()
print("waiting again")
open("/ram/new.txt", "w")

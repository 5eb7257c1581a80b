# The program's call waits for a volume whose device's read code, on the
# sound output's thread, sleeps for ever: Ctrl-C ends the wait with
# KeyboardInterrupt (not an OSError), and other volumes serve the program
# meanwhile.
# board: lib ram_block_device
# board: lib audio_read_hook
# board: send-after "waiting in listdir\r\n" "\x03"
# board: send-after "waiting in create\r\n" "\x03"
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


# The key may reach the sleeping read first (its sleep ends, the read
# fails and the program gets the key in its call) or the program's wait:
# either way the call raises KeyboardInterrupt.
for name, call in (("listdir", lambda: os.listdir("/ram")), ("create", lambda: open("/ram/new.txt", "w"))):
    play_and_sleep_inside()
    print("drive meanwhile:", "ram" in os.listdir("/"))
    print("waiting in", name)
    try:
        call()
    except KeyboardInterrupt as e:
        print("interrupted:", repr(e))
    except OSError as e:
        print("OSError", e.errno)
print("done")

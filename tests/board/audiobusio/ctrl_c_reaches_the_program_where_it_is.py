# Ctrl-C while code a source's read runs on the output's thread (spinning,
# sleeping, or sleeping and catching every end it is asked to take): the
# interrupt reaches the program once, where it is (inside a long native
# call, in a sleep, in a try whose finally runs), not in that code and not
# after the program's handler, and the output's code ends with the sound.
# A program that catches every Ctrl-C in a loop (and starts such code
# again) gets one per key.
# board: lib ram_block_device
# board: lib audio_read_hook
# board: send-after "GO spin native\r\n" "\x03"
# board: send-after "GO spin sleep\r\n" "\x03"
# board: send-after "GO spin finally\r\n" "\x03"
# board: send-after "GO sleep native\r\n" "\x03"
# board: send-after "GO sleep sleep\r\n" "\x03"
# board: send-after "GO sleep finally\r\n" "\x03"
# board: send-after "GO catching native\r\n" "\x03"
# board: send-after "GO catching sleep\r\n" "\x03"
# board: send-after "GO catching finally\r\n" "\x03"
# board: send-after "WAIT spin 0\r\n" "\x03"
# board: send-after "WAIT spin 1\r\n" "\x03"
# board: send-after "WAIT catching 0\r\n" "\x03"
# board: send-after "WAIT catching 1\r\n" "\x03"
import time

import board
from audio_read_hook import mount_sound, sleep, sleep_catching, spin

device, sound = mount_sound()
i2s = board.I2SOUT()
HOOKS = {"spin": spin, "sleep": sleep, "catching": sleep_catching}


def start(hook):
    """Plays a new sound whose next read runs `hook` for ever, and returns
    once the read is inside it."""
    i2s.play(sound(), loop=True)
    time.sleep(0.05)
    inside = []

    def run():
        inside.append(True)
        HOOKS[hook]()

    device.hook = run
    while not inside:
        time.sleep(0.01)


def native():
    # Substring searches long enough that the key lands inside one.
    while True:
        (b"a" * 300000).count(b"a" * 3000 + b"b")


def sleeping():
    while True:
        time.sleep(0.01)


def with_finally():
    try:
        sleeping()
    finally:
        print("finally ran")


for hook in ("spin", "sleep", "catching"):
    for name, body in (("native", native), ("sleep", sleeping), ("finally", with_finally)):
        start(hook)
        try:
            print("GO", hook, name)
            body()
        except KeyboardInterrupt as e:
            print("caught", type(e).__name__, "playing", i2s.playing)
        i2s.stop()

for hook in ("spin", "catching"):
    start(hook)
    seen = []
    while len(seen) < 2:
        try:
            print("WAIT", hook, len(seen))
            sleeping()
        except BaseException as e:
            seen.append(type(e).__name__)
            start(hook)
    print(hook, seen)
    i2s.stop()
print("done")

# Code a sound source's read runs on the output's thread (a Python block
# device's readblocks) sleeps and loops while the rest of the board works:
# the display refreshes a picture the code draws, keys are scanned into its
# queue, the program and the code both make garbage that collections sweep,
# the code imports and raises.  A file whose read failed that way, dropped
# and swept later, closes without a word: its error was reported once, as
# background work stopped.  Ctrl-C reaching the code ends the program's
# wait with a traceback of the program's own frames.
# board: lib ram_block_device
# board: lib audio_read_hook
# board: input-trace 3s pin 5 low
# board: input-trace 3.2s pin 5 high
# board: send-after "looping\r\n" "\x03"
import gc
import time
import traceback

import board
import displayio
import keypad
import microcontroller

from audio_read_hook import mount_sound

device, sound = mount_sound()
i2s = board.I2SOUT()


def with_hook(hook):
    """Plays a new sound and runs `hook` from its next read; answers
    when the hook has returned."""
    done = []

    def run():
        try:
            hook()
        finally:
            done.append(True)

    i2s.play(sound(), loop=True)
    time.sleep(0.05)
    device.hook = run
    while not done:
        time.sleep(0.01)
    time.sleep(0.05)


def keys():
    scanner = keypad.Keys((microcontroller.pin.P_05,), value_when_pressed=False)
    seen = []

    def hook():
        while len(seen) < 2 and time.monotonic() < 4:
            event = scanner.events.get()
            if event:
                seen.append(event.pressed)
            time.sleep(0.01)

    with_hook(hook)
    scanner.deinit()
    return seen


def display():
    bitmap = displayio.Bitmap(320, 240, 2)
    palette = displayio.Palette(2)
    palette[1] = 0xFF0000
    root = displayio.Group()
    root.append(displayio.TileGrid(bitmap, pixel_shader=palette))
    board.DISPLAY.root_group = root
    board.DISPLAY.auto_refresh = True
    frames = []

    def hook():
        for i in range(30):
            bitmap.fill(i % 2)
            root.x = i % 3
            if i % 10 == 0:
                board.DISPLAY.refresh()
            time.sleep(0.01)
            frames.append(i)

    with_hook(hook)
    board.DISPLAY.refresh()
    board.DISPLAY.root_group = None
    return len(frames), bitmap[5, 5]


class Node:
    def __init__(self, n):
        self.items = [n] * 4


def collections():
    # A read that fails leaves its file in error; the next sound's code
    # makes garbage and collects while the program does the same, and the
    # first sound's file, dropped, is swept meanwhile.
    def fail():
        raise ValueError("read refused")

    with_hook(fail)
    made = []

    def hook():
        for _ in range(5):
            made.append(len([Node(i) for i in range(50)]))
            gc.collect()
            time.sleep(0.005)

    i2s.play(sound(), loop=True)
    time.sleep(0.05)
    device.hook = hook
    kept = []
    for _ in range(5):
        kept.append([Node(i) for i in range(50)])
        gc.collect()
        time.sleep(0.005)
    while len(made) < 5:
        time.sleep(0.01)
    gc.collect()
    time.sleep(0.05)
    return sum(made), len(kept)


def imports_and_raises():
    def hook():
        import json
        json.loads("[1]")[5]

    with_hook(hook)
    return "ended"


def ctrl_c():
    def hook():
        print("looping")
        while True:
            time.sleep(0.01)

    i2s.play(sound(), loop=True)
    time.sleep(0.05)
    device.hook = hook
    try:
        while True:
            time.sleep(0.01)
    except KeyboardInterrupt as e:
        traceback.print_exception(e)
    return "interrupted"


for row in (keys, display, collections, imports_and_raises, ctrl_c):
    print(row.__name__, row(), i2s.playing)
    i2s.stop()
gc.collect()
print("done")

# stop(), play() and deinit() from the program, and the deinit() of the
# sound played, while code a source's read runs on the output's thread waits
# for ever: the call returns at once and that code unwinds with SystemExit
# from its wait (raised again at its next wait or check when it catches it),
# with no error line; a deinitialised sound stops the output, and a pause
# made meanwhile ends with it.  Also inside a mixer's voice; the program then
# ends while such code sleeps catching every end, and the board resets and
# ends.
# board: lib ram_block_device
# board: lib audio_read_hook
import time

import audiomixer
import board
from audio_read_hook import mount_sound, sleep, sleep_catching

device, sound = mount_sound()
i2s = board.I2SOUT()
# The console's display would redraw a line the hook prints inside the
# timed call as soon as the call returns, and that redraw would count in it.
board.DISPLAY.auto_refresh = False


# The clock counts in 1/32768 s: a span of whole 10 ms ticks may read a few
# microseconds short, so spans are rounded to the nearest millisecond.
def ms_since(start):
    return (time.monotonic_ns() - start + 500000) // 1000000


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


# Handlers that catch the end and wait or spin again are ended in turn.
def catches_always():
    sleep_catching()


def spins_in_finally():
    try:
        time.sleep(1000)
    finally:
        while True:
            try:
                pass
            except BaseException:
                pass


def stop():
    i2s.stop()


def play():
    # Made before the code waits inside the volume, which is busy until then.
    i2s.play(upcoming)


def deinit():
    global i2s
    i2s.deinit()
    i2s = board.I2SOUT()


def read_after_deinit():
    print("never: read after the deinit")


def deinit_sound():
    playing.deinit()
    device.hook = read_after_deinit


# A pause that comes while the read waits leaves nothing paused once the
# sound has ended.
def pause_deinit_sound():
    i2s.pause()
    deinit_sound()


for hook in (sleeps_for_ever, catches_once, catches_always, spins_in_finally):
    for call in (stop, play, deinit, deinit_sound, pause_deinit_sound):
        upcoming = sound()
        playing = sound()
        i2s.play(playing, loop=True)
        time.sleep(0.05)
        device.hook = hook
        time.sleep(0.1)
        start = time.monotonic_ns()
        call()
        print(hook.__name__, call.__name__, "took", ms_since(start), "ms | playing:", i2s.playing)
        # One buffer of the sound: 128 frames at 8 kHz.
        time.sleep(0.016)
        print("  after 16 ms | playing:", i2s.playing)
        time.sleep(0.3)
        print("  after 300 ms | playing:", i2s.playing)
        if i2s.paused and not i2s.playing:
            print("  paused, not playing")
        device.hook = None
        i2s.stop()
# The code runs inside a mixer's pull of its voice: the end is the whole
# pull's, not an error of that voice.
mixer = audiomixer.Mixer(voice_count=2, sample_rate=8000, channel_count=1, bits_per_sample=16, samples_signed=True)
i2s.play(mixer)
mixer.voice[0].play(sound(), loop=True)
time.sleep(0.05)
device.hook = catches_always
time.sleep(0.1)
start = time.monotonic_ns()
i2s.stop()
print("mixer voice stop took", ms_since(start), "ms | playing:", i2s.playing)
i2s.play(sound(), loop=True)
time.sleep(0.05)
device.hook = catches_always
time.sleep(0.1)
print("ends while the hook sleeps")

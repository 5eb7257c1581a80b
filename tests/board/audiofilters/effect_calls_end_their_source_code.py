# An effect's stop(), its play() of another sound, or its deinit(), while
# code its source's read runs on the output's thread waits for ever (or
# catches every end and waits again): the call returns at once, that code alone ends, and
# the output plays on: a short sound started on the mixer's other voice
# plays to its end.  Also for an effect that plays inside another effect.
# board: lib ram_block_device
# board: lib audio_read_hook
import time

import audiodelays
import audiofilters
import audiomixer
import board
from audio_read_hook import mount_sound, ms, short, sleep, sleep_catching

device, sound = mount_sound()
i2s = board.I2SOUT()
FORMAT = dict(sample_rate=8000, channel_count=1, bits_per_sample=16, samples_signed=True)
mixer = audiomixer.Mixer(voice_count=2, **FORMAT)
i2s.play(mixer)


def echo():
    effect = audiodelays.Echo(max_delay_ms=50, delay_ms=20, **FORMAT)
    return effect, effect


def plain_filter():
    effect = audiofilters.Filter(**FORMAT)
    return effect, effect


def echo_in_filter():
    outer, inner = audiofilters.Filter(**FORMAT), audiodelays.Echo(max_delay_ms=50, delay_ms=20, **FORMAT)
    outer.play(inner, loop=True)
    return outer, inner


def sleeps_for_ever():
    sleep()


def catches_always():
    sleep_catching()


def stop(effect):
    effect.stop()


def play(effect):
    effect.play(short())


def deinit(effect):
    effect.deinit()


for chain in (echo, plain_filter, echo_in_filter):
    for hook in (sleeps_for_ever, catches_always):
        for call in (stop, play, deinit):
            played, effect = chain()
            effect.play(sound(), loop=True)
            mixer.voice[0].play(played, loop=True)
            time.sleep(0.05)
            device.hook = hook
            time.sleep(0.1)
            start = ms()
            call(effect)
            took = ms() - start
            mixer.voice[1].play(short())
            time.sleep(0.3)
            print(chain.__name__, hook.__name__, call.__name__, "took", took, "ms | other voice:",
                  mixer.voice[1].playing, "| output:", i2s.playing)
            mixer.voice[0].stop()
i2s.stop()
print("done")

# A mixer voice's stop(), or its play() of another sound, or the deinit()
# of the voice's source, while code its source's read runs on the output's thread waits for ever (or catches every
# end and waits again): the call returns at once, that code alone ends, and
# the mixer's other voices play on: a short sound started on the other
# voice plays to its end, and the output keeps playing.
# board: lib ram_block_device
# board: lib audio_read_hook
import time

import audiomixer
import board
from audio_read_hook import mount_sound, ms, short, sleep, sleep_catching

device, sound = mount_sound()
i2s = board.I2SOUT()
mixer = audiomixer.Mixer(voice_count=2, sample_rate=8000, channel_count=1, bits_per_sample=16, samples_signed=True)
i2s.play(mixer)


def sleeps_for_ever():
    sleep()


def catches_always():
    sleep_catching()


def stop(voice):
    voice.stop()


def play(voice):
    voice.play(short())


def deinit_source(voice):
    playing.deinit()


for hook in (sleeps_for_ever, catches_always):
    for call in (stop, play, deinit_source):
        playing = sound()
        mixer.voice[0].play(playing, loop=True)
        time.sleep(0.05)
        device.hook = hook
        time.sleep(0.1)
        start = ms()
        call(mixer.voice[0])
        took = ms() - start
        mixer.voice[1].play(short())
        time.sleep(0.3)
        print(hook.__name__, call.__name__, "took", took, "ms | voices:", mixer.voice[0].playing,
              mixer.voice[1].playing, "| output:", i2s.playing)
        mixer.voice[0].stop()
i2s.stop()
print("done")

#!/usr/bin/env python3
"""A Mixer played through board.I2SOUT, read back from the WAV capture of an
earless board with Python's wave module and numpy: two full-scale voices
saturate at 32767, level 0.5 halves a sample, panning to one side leaves the
other silent (the same bytes on every run), a voice that ends leaves silence (and `playing` False), a
one-channel voice fills both channels, a buffer of an odd number of
words loses and repeats no sample, and a voice whose sample is deinited
while it plays (its array then dropped and collected) falls silent at once
rather than read the freed memory, and so does a chain mixer -> Echo ->
Filter whose sample, mixer or echo is deinited while it plays.

Usage: mixer_capture_test.py --brasswick EXE --bk-flash EXE
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "audiobusio"))
from capture import RAMP, bh, check, np, played, ramp, run  # noqa: E402

PRELUDE = """import array, audiocore, audiomixer, board, time
i2s = board.I2SOUT()
def const(value, frames=100, channels=2):
    return audiocore.RawSample(array.array('h', [value] * (frames * channels)), channel_count=channels,
                               sample_rate=8000)
"""


def levels_and_panning(args):
    program = PRELUDE + """mixer = audiomixer.Mixer(voice_count=2, sample_rate=8000)
i2s.play(mixer)
for setup in ("sum", "half", "right", "left"):
    mixer.voice[1].stop()
    if setup == "sum":
        mixer.voice[0].level = 1.0
        mixer.play(const(20000), voice=0, loop=True)
        mixer.play(const(20000), voice=1, loop=True)
    elif setup == "half":
        mixer.voice[0].level = 0.5
        mixer.play(const(1000), voice=0, loop=True)
    elif setup == "right":
        mixer.voice[0].level = 1.0
        mixer.voice[0].panning = 1.0
        mixer.play(const(-1000), voice=0, loop=True)
    else:
        mixer.voice[0].panning = -1
        mixer.play(const(1000), voice=0, loop=True)
    time.sleep(0.5)
print(mixer.voice[0].level, mixer.voice[0].panning, mixer.playing)
i2s.stop()
"""
    output, frames, params, raw, sox = run(args, program)
    check(output.split() == ["1.0", "-1.0", "True"], "output %r" % output)
    # Blocks end on simulated time: a second run captures the same bytes.
    check(run(args, program)[3] == raw, "two runs of one program captured different bytes")
    # Each setting holds for 0.5 s (4000 frames) and is heard four blocks
    # (1024 frames) after it is made; look well inside each.  Panned fully
    # right, the left channel keeps 1/32768 of the level: -1000 shifts down
    # to -1.
    for index, (left, right) in enumerate([(32767, 32767), (500, 500), (-1, -1000), (1000, 0)]):
        window = frames[index * 4000 + 1500: index * 4000 + 3500]
        check(len(window) == 2000, "the capture is too short: %d frames" % len(frames))
        check((window[:, 0] == left).all() and (window[:, 1] == right).all(),
              "setting %d gives %r, not %r" % (index, window[0].tolist(), [left, right]))


def voice_ends_and_mono_fills_both_channels(args):
    program = PRELUDE + """mixer = audiomixer.Mixer(voice_count=1, sample_rate=8000)
mixer.play(audiocore.RawSample(%s, sample_rate=8000))
i2s.play(mixer)
time.sleep(1)
print(mixer.playing, mixer.voice[0].playing)
i2s.stop()
""" % (RAMP % 3000)
    output, frames, params, raw, sox = run(args, program)
    check(output.split() == ["False", "False"], "output %r" % output)
    got = played(frames)
    check(np.array_equal(got[:, 0], ramp(3000)) and np.array_equal(got[:, 1], ramp(3000)),
          "the one-channel voice is not in both channels, in order")
    check(len(frames) > 6000 and not frames[3000:].any(), "the ended voice left something but silence")


def odd_word_count_loses_nothing(args):
    # buffer_size 1000: 500-byte buffers of 125 words, so every chunk of a
    # one-channel voice in a two-channel mixer ends on half a source word.
    program = PRELUDE + """mixer = audiomixer.Mixer(voice_count=1, buffer_size=1000, sample_rate=8000)
mixer.play(audiocore.RawSample(%s, sample_rate=8000))
i2s.play(mixer)
time.sleep(1)
i2s.stop()
""" % (RAMP % 5000)
    output, frames, params, raw, sox = run(args, program)
    got = played(frames)
    check(np.array_equal(got[:, 0], ramp(5000)) and np.array_equal(got[:, 1], ramp(5000)),
          "samples were lost, repeated or left unwritten at the buffers' odd ends")


def deinited_sample_is_not_read(args):
    # The whole second of samples is one buffer the voice reads through;
    # new arrays of 7777 are made where the dropped one was.
    program = PRELUDE + """import gc
mixer = audiomixer.Mixer(voice_count=1, channel_count=1, sample_rate=8000)
data = array.array('h', [1000] * 8000)
sample = audiocore.RawSample(data, sample_rate=8000)
mixer.play(sample)
i2s.play(mixer)
time.sleep(0.25)
sample.deinit()
del data
gc.collect()
others = [array.array('h', [7777] * 8000) for _ in range(4)]
time.sleep(0.5)
print(mixer.voice[0].playing, mixer.playing)
i2s.stop()
"""
    output, frames, params, raw, sox = run(args, program)
    check(output.split() == ["False", "False"], "output %r" % output)
    check(len(frames) > 5500, "the capture is too short: %d frames" % len(frames))
    check(set(np.unique(frames).tolist()) <= {0, 1000}, "the voice read memory that was not its sample's: %r"
          % sorted(set(np.unique(frames).tolist()) - {0, 1000})[:8])
    # The deinit at frame 2000 is heard some blocks later.
    check((frames[:1500] == 1000).all() and not frames[4500:].any(),
          "the sample did not play until its deinit, then stop")


def deinited_link_of_a_chain_is_not_read(args):
    # Each link of the chain read through a buffer of the one before it; the
    # deinited link's buffers (and the sample's array) are collected and new
    # arrays of 7777 made where they were.
    for victim in ("sample", "mixer", "echo"):
        program = PRELUDE + """import audiodelays, audiofilters, gc
mixer = audiomixer.Mixer(voice_count=1, channel_count=1, sample_rate=8000)
echo = audiodelays.Echo(channel_count=1, sample_rate=8000, mix=0.0)
filt = audiofilters.Filter(channel_count=1, sample_rate=8000, mix=0.0)
data = array.array('h', [1000] * 16000)
sample = audiocore.RawSample(data, sample_rate=8000)
mixer.play(sample)
echo.play(mixer)
filt.play(echo)
i2s.play(filt)
time.sleep(0.25)
%s.deinit()
del data
gc.collect()
others = [array.array('h', [7777] * 8000) for _ in range(8)]
time.sleep(1)
i2s.stop()
""" % victim
        output, frames, params, raw, sox = run(args, program)
        check(len(frames) > 6500, "%s: the capture is too short: %d frames" % (victim, len(frames)))
        check(set(np.unique(frames).tolist()) <= {0, 1000}, "%s: the chain read memory that was not its own: %r"
              % (victim, sorted(set(np.unique(frames).tolist()) - {0, 1000})[:8]))
        check((frames[:1500] == 1000).all() and not frames[6000:].any(),
              "%s: the chain did not play until the deinit, then fall silent" % victim)


CASES = [levels_and_panning, voice_ends_and_mono_fills_both_channels, odd_word_count_loses_nothing,
         deinited_sample_is_not_read, deinited_link_of_a_chain_is_not_read]


def main():
    args = bh.script_args()
    for case in CASES:
        case(args)
    print("ok")


if __name__ == "__main__":
    main()

# Mixer and MixerVoice: the constructor's checks in their order, the voices
# and their defaults, what play refuses, level and panning values, a voice
# made through its type (no mixer), and deinit.
import array
import audiocore
import audiomixer


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


def describe(m):
    return m.sample_rate, m.channel_count, m.bits_per_sample, len(m.voice)


attempt("defaults", lambda: describe(audiomixer.Mixer()))
for kwargs in ({"voice_count": 0}, {"voice_count": 256, "channel_count": 3}, {"channel_count": 3, "sample_rate": 0},
               {"sample_rate": 0, "bits_per_sample": 12}, {"bits_per_sample": 24}, {"buffer_size": 4},
               {"voice_count": 255, "channel_count": 1, "bits_per_sample": 8, "samples_signed": False}):
    attempt(sorted(kwargs.items()), lambda: describe(audiomixer.Mixer(**kwargs)))
attempt("positional", lambda: audiomixer.Mixer(2))

mixer = audiomixer.Mixer(voice_count=2, sample_rate=8000)
voice = mixer.voice[0]
print(type(voice).__name__, voice.level, voice.panning, voice.loop, voice.playing, mixer.playing)
stereo = audiocore.RawSample(array.array("h", [1] * 8), channel_count=2)
mono = audiocore.RawSample(array.array("h", [1] * 8))
for label, sample in (("rate", audiocore.RawSample(array.array("h", [1] * 8), sample_rate=16000)),
                      ("bits", audiocore.RawSample(bytearray(8))),
                      ("signedness", audiocore.RawSample(array.array("H", [1] * 8))),
                      ("not a sample", 3)):
    attempt("play " + label, lambda: mixer.play(sample))
attempt("play mono", lambda: mixer.play(mono, voice=1, loop=True))
attempt("play stereo", lambda: mixer.play(stereo))
print(voice.playing, mixer.voice[1].playing, mixer.voice[1].loop, mixer.playing)
attempt("voice 2", lambda: mixer.play(stereo, voice=2))
attempt("stop voice -1", lambda: mixer.stop_voice(-1))
mixer.stop_voice(1)
mixer.voice[0].end()
print(mixer.voice[0].loop, mixer.voice[1].playing)
for value in (2, None, True, -0.5, "loud", [1]):
    attempt("level %r" % (value,), lambda: setattr(voice, "level", value) or voice.level)
attempt("panning 1", lambda: setattr(voice, "panning", 1) or voice.panning)
voice.loop = []
print(voice.loop)

one = audiomixer.Mixer(channel_count=1, sample_rate=8000)
attempt("stereo into mono mixer", lambda: one.play(stereo))
MixerVoice = type(mixer.voice[0])
orphan = MixerVoice()
print(orphan.playing, orphan.level, orphan.panning)
attempt("orphan play", lambda: orphan.play(mono))
attempt("orphan args", lambda: MixerVoice(1))
print(hasattr(audiomixer, "MixerVoice"))
stereo.deinit()
attempt("play deinited", lambda: mixer.play(stereo))
with mixer:
    pass
attempt("after deinit", lambda: mixer.playing)
attempt("voice after deinit", lambda: mixer.voice)

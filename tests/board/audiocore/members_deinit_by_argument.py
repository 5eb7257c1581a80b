# Every setter and method of the sound classes given a value whose
# conversion (__float__, __index__, __bool__, __iter__) deinits the object
# the member works on, or the one it works with (the voice's mixer, the
# sample it plays): the member answers as it does for an object deinited
# before the call, and the board lives on to print it.
# board: lib report
import array, audiocore, audiodelays, audiofilters, audiofreeverb, audiomixer, board, synthio
from report import outcome


class Hostile:
    """Deinits `victim` whenever it is converted, then answers `value`."""

    def __init__(self, value, victim):
        self.value = value
        self.victim = victim

    def _hit(self):
        self.victim.deinit()
        return self.value

    def __float__(self):
        return float(self._hit())

    def __index__(self):
        return int(self._hit())

    __int__ = __index__

    def __bool__(self):
        return bool(self._hit())

    def __iter__(self):
        return iter(self._hit())


def raw(frames=16):
    return audiocore.RawSample(array.array("h", [100] * frames), sample_rate=8000)


biquad = synthio.Biquad(synthio.FilterMode.LOW_PASS, 1000)
EFFECT_CALLS = (("play", lambda o, v: o.play(raw(), loop=v), True),)
# Name, class, and its properties with the value each conversion answers.
EFFECTS = (
    ("Echo", audiodelays.Echo, (("delay_ms", 100), ("decay", 0.5), ("mix", 0.5), ("freq_shift", False),
                                ("filter", (biquad,)))),
    ("MultiTapDelay", lambda: audiodelays.MultiTapDelay(taps=(0.5,)),
     (("delay_ms", 100), ("decay", 0.5), ("mix", 0.5), ("taps", (0.25, (0.5, 0.5))))),
    ("Chorus", audiodelays.Chorus, (("delay_ms", 20), ("voices", 3), ("mix", 0.5))),
    ("Flanger", audiodelays.Flanger, (("min_delay_ms", 2), ("rate", 1), ("depth", 0.5), ("feedback", 0.5),
                                      ("mix", 0.5), ("invert", True))),
    ("PitchShift", audiodelays.PitchShift, (("semitones", 5), ("mix", 0.5), ("freeze", True))),
    ("GranularPitchShift", audiodelays.GranularPitchShift, (("semitones", -3), ("mix", 0.5), ("spread", 0.5))),
    ("Filter", audiofilters.Filter, (("filter", (biquad,)), ("mix", 0.5))),
    ("Distortion", audiofilters.Distortion, (("drive", 0.5), ("pre_gain", 1), ("post_gain", -1), ("mix", 0.5),
                                             ("soft_clip", True))),
    ("Phaser", audiofilters.Phaser, (("frequency", 500), ("feedback", 0.5), ("mix", 0.5), ("stages", 4))),
    ("Freeverb", audiofreeverb.Freeverb, (("roomsize", 0.9), ("damp", 0.2), ("mix", 0.5),
                                          ("pre_filter", (biquad,)), ("post_filter", (biquad,)))),
)
SOURCE = (("sample_rate", 8000),)


def sweep(name, make, props, calls=(), victim=lambda obj: obj):
    """Each property written, then each call made, on a new object each
    time, with a value whose conversion deinits victim(obj)."""
    seen = []
    for prop, value in props:
        obj = make()
        seen.append(prop + " " + outcome(lambda: setattr(obj, prop, Hostile(value, victim(obj)))))
    for call, f, value in calls:
        obj = make()
        seen.append(call + "() " + outcome(lambda: f(obj, Hostile(value, victim(obj)))))
    print(name, ", ".join(seen))


for name, make, props in EFFECTS:
    sweep(name, make, props + SOURCE, EFFECT_CALLS)
sweep("RawSample", raw, SOURCE)


def mixer():
    return audiomixer.Mixer(voice_count=2, channel_count=1)


sweep("Mixer", mixer, SOURCE,
      (("play", lambda m, v: m.play(raw(), voice=v), 1), ("play loop", lambda m, v: m.play(raw(), loop=v), True),
       ("stop_voice", lambda m, v: m.stop_voice(v), 1)))
# A voice outlives its mixer, which its conversions deinit; what it plays
# goes through the mixer.
voice_mixer = {}


def voice():
    m = mixer()
    voice_mixer[id(m.voice[0])] = m
    return m.voice[0]


sweep("MixerVoice", voice, (("level", 0.5), ("panning", -0.5), ("loop", True)),
      (("play", lambda o, v: o.play(raw(), loop=v), True), ("stop", lambda o, v: o.stop(voice=v), 1)),
      victim=lambda v: voice_mixer[id(v)])
# The sample a call is given, deinited while the call converts another
# argument: it is refused, never played.
m = mixer()
sweep("sample given to", lambda: raw(), (),
      (("Mixer.play", lambda s, v: m.play(s, loop=v), True),
       ("MixerVoice.play", lambda s, v: m.voice[0].play(s, loop=v), True),
       ("Echo.play", lambda s, v: audiodelays.Echo(channel_count=1).play(s, loop=v), True)))
print("mixer playing:", m.playing)


def synth():
    return synthio.Synthesizer()


note = synthio.Note(440)
lfo = synthio.LFO()
sweep("Synthesizer", synth, SOURCE,
      (("press", lambda s, v: s.press(v), (note, 60)), ("release", lambda s, v: s.release(v), (note,)),
       ("release_all_then_press", lambda s, v: s.release_all_then_press(v), (note,)),
       ("change press", lambda s, v: s.change(press=v), (note,)),
       ("change release", lambda s, v: s.change(release=v), (60,)),
       ("change retrigger", lambda s, v: s.change(retrigger=v), (lfo,))))
sweep("MidiTrack", lambda: synthio.MidiTrack(b"\x00\x90\x40\x40", tempo=640), (("tempo", 320),) + SOURCE)
sweep("I2SOut", board.I2SOUT, (), (("play", lambda o, v: o.play(raw(), loop=v), True),))
print("alive")

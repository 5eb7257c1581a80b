# Every member of the audio sources after deinit: play, playing and the
# format properties raise; the parameters an effect keeps in itself read and
# write back; setters that would reach a released line or buffer raise; the
# voices of a released mixer stay usable; the board lives on to print it.
# board: lib report
import array, audiocore, audiodelays, audiofilters, audiofreeverb, audiomixer, synthio
from report import outcome

raw = audiocore.RawSample(array.array("h", [0] * 16), sample_rate=8000)
RO = object()  # a read-only property: only read
FORMAT = (("sample_rate", 8000), ("bits_per_sample", RO), ("channel_count", RO))


def sweep(name, obj, props, calls=()):
    """Reads each property, writes the value given, then makes each call,
    all after deinit."""
    obj.deinit()
    obj.deinit()
    seen = []
    for prop, value in props + FORMAT:
        got = outcome(lambda: getattr(obj, prop))
        put = "-" if value is RO else outcome(lambda: setattr(obj, prop, value))
        seen.append(prop + " " + got + "/" + put)
    for call, args in calls:
        seen.append(call + "() " + outcome(lambda: getattr(obj, call)(*args)))
    print(name)
    for line in seen:
        print("  " + line)


EFFECT_CALLS = (("play", (raw,)), ("stop", ()))
lfo = synthio.LFO(rate=2)
biquad = synthio.Biquad(synthio.FilterMode.LOW_PASS, 1000)
sweep("Echo", audiodelays.Echo(),
      (("delay_ms", 100), ("decay", lfo), ("filter", biquad), ("mix", 0.5), ("freq_shift", False),
       ("playing", RO)), EFFECT_CALLS)
sweep("MultiTapDelay", audiodelays.MultiTapDelay(taps=(0.5,)),
      (("delay_ms", 100), ("decay", 0.5), ("mix", 0.5), ("taps", (0.25,))), EFFECT_CALLS)
sweep("Chorus", audiodelays.Chorus(), (("delay_ms", 20), ("voices", 3), ("mix", 0.5)), EFFECT_CALLS)
sweep("Flanger", audiodelays.Flanger(),
      (("min_delay_ms", 2), ("rate", 1), ("depth", 0.5), ("feedback", 0.5), ("mix", 0.5), ("invert", True),
       ("lfo_value", RO)), EFFECT_CALLS)
sweep("PitchShift", audiodelays.PitchShift(), (("semitones", 5), ("mix", 0.5), ("freeze", True)), EFFECT_CALLS)
sweep("GranularPitchShift", audiodelays.GranularPitchShift(),
      (("semitones", -3), ("mix", 0.5), ("spread", 0.5)), EFFECT_CALLS)
sweep("Filter", audiofilters.Filter(filter=biquad), (("filter", None), ("mix", 0.5)), EFFECT_CALLS)
sweep("Distortion", audiofilters.Distortion(),
      (("drive", 0.5), ("pre_gain", 1), ("post_gain", -1), ("mix", 0.5), ("soft_clip", True),
       ("mode", audiofilters.DistortionMode.OVERDRIVE)), EFFECT_CALLS)
sweep("Phaser", audiofilters.Phaser(), (("frequency", 500), ("feedback", 0.5), ("mix", 0.5), ("stages", 4)),
      EFFECT_CALLS)
sweep("Freeverb", audiofreeverb.Freeverb(),
      (("roomsize", 0.9), ("damp", 0.2), ("pre_filter", biquad), ("post_filter", None), ("mix", 0.5)),
      EFFECT_CALLS)
sweep("RawSample", audiocore.RawSample(array.array("h", [0] * 8)), ())

mixer = audiomixer.Mixer(voice_count=2)
voice = mixer.voice[1]
sweep("Mixer", mixer, (("voice", RO), ("playing", RO)), (("play", (raw,)), ("stop_voice", ())))
sweep_voice = (("level", lfo), ("panning", -0.5), ("loop", True), ("playing", RO))
print("MixerVoice of a released mixer")
for prop, value in sweep_voice:
    put = "-" if value is RO else outcome(lambda: setattr(voice, prop, value))
    print("  " + prop + " " + outcome(lambda: getattr(voice, prop)) + "/" + put)
print("  stop() " + outcome(voice.stop) + ", end() " + outcome(voice.end))

synth = synthio.Synthesizer()
note = synthio.Note(440)
synth.press(note)
sweep("Synthesizer", synth, (("envelope", None), ("pressed", RO), ("blocks", RO)),
      (("press", (note,)), ("release_all", ()), ("note_info", (note,))))
note.bend = lfo
print("Note after its synthesizer:", note.bend is lfo, note.frequency)
print("alive")

# Numbers at the edges: delay lines whose size in bytes would not fit in 32
# bits are refused with MemoryError naming the real size, never laid out
# short; NaN and infinities given to block inputs, number parameters and
# blocks play as defined values (NaN as 0) and the board plays on.
import array, audiocore, audiodelays, audiofilters, audiomixer, board, synthio, time

nan, inf = float("nan"), float("inf")


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


for rate in (2 ** 30, 536870976):
    attempt("MultiTapDelay %d" % rate, lambda: audiodelays.MultiTapDelay(max_delay_ms=4000, sample_rate=rate).sample_rate)
    attempt("Echo %d" % rate, lambda: audiodelays.Echo(max_delay_ms=4000, sample_rate=rate).sample_rate)
    attempt("Chorus %d" % rate, lambda: audiodelays.Chorus(max_delay_ms=4000, sample_rate=rate).sample_rate)
attempt("taps nan", lambda: setattr(audiodelays.MultiTapDelay(), "taps", (nan,)))
attempt("tap level nan", lambda: setattr(audiodelays.MultiTapDelay(), "taps", ((0.5, nan),)))

i2s = board.I2SOUT()
tone = audiocore.RawSample(array.array("h", [12000, -12000] * 64))


def play(label, source):
    i2s.play(source)
    time.sleep(0.05)
    i2s.stop()
    print(label, "played")


for value in (nan, inf, -inf):
    name = repr(value)
    play("Distortion drive " + name, audiofilters.Distortion(drive=value, pre_gain=value).play(tone, loop=True))
    play("Echo delay " + name, audiodelays.Echo(delay_ms=value, decay=value).play(tone, loop=True))
    fx = audiodelays.MultiTapDelay(taps=(0.5,))
    fx.delay_ms = value
    play("MultiTapDelay delay " + name, fx.play(tone, loop=True))
    play("Chorus " + name, audiodelays.Chorus(delay_ms=value, voices=value).play(tone, loop=True))
    play("Flanger " + name, audiodelays.Flanger(min_delay_ms=value, rate=value).play(tone, loop=True))
    play("PitchShift " + name, audiodelays.PitchShift(semitones=value).play(tone, loop=True))
    mixer = audiomixer.Mixer(channel_count=1)
    mixer.play(tone, loop=True)
    mixer.voice[0].level = value
    play("Mixer level " + name, mixer)

synth = synthio.Synthesizer(sample_rate=8000)
wild = synthio.LFO(rate=inf, scale=inf)
notes = (synthio.Note(frequency=440, bend=nan), synthio.Note(frequency=440, bend=wild, amplitude=wild),
         synthio.Note(frequency=nan), synthio.Note(frequency=440, panning=synthio.Math(synthio.MathOperation.PRODUCT, inf, 0)),
         synthio.Note(frequency=440, envelope=synthio.Envelope(attack_level=nan, sustain_level=nan)))
synth.press(notes)
play("notes", synth)
print("LFO", wild.value)

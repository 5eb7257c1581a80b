# Sources that would pull from themselves: every consumer (a mixer voice,
# each effect) refuses a source that is, or plays, the consumer, directly
# or through a chain, and nothing of the refused play is kept.  A chain of
# sources too deep for the stack fails with an exception, not a crash.
import array, audiocore, audiodelays, audiofilters, audiofreeverb, audiomixer, board, time


def attempt(label, f):
    try:
        f()
        print(label, "ok")
    except Exception as e:
        print(label, type(e).__name__, e)


def mono_mixer():
    return audiomixer.Mixer(channel_count=1)


m = mono_mixer()
attempt("mixer plays itself", lambda: m.play(m))
attempt("voice plays its mixer", lambda: m.voice[1].play(m, loop=True))
print("mixer playing", m.playing)
a, b = mono_mixer(), mono_mixer()
attempt("a plays b", lambda: a.play(b))
attempt("b plays a", lambda: b.play(a, voice=1))
print("b playing", b.playing)

effects = (("Echo", audiodelays.Echo), ("MultiTapDelay", audiodelays.MultiTapDelay), ("Chorus", audiodelays.Chorus),
           ("Flanger", audiodelays.Flanger), ("PitchShift", audiodelays.PitchShift),
           ("GranularPitchShift", audiodelays.GranularPitchShift), ("Filter", audiofilters.Filter),
           ("Distortion", audiofilters.Distortion), ("Phaser", audiofilters.Phaser), ("Freeverb", audiofreeverb.Freeverb))
for name, cls in effects:
    fx = cls()
    mixer = mono_mixer()
    attempt(name + " plays itself", lambda: fx.play(fx))
    attempt(name + " into a mixer", lambda: mixer.play(fx, voice=1))
    attempt(name + " plays that mixer", lambda: fx.play(mixer, loop=True))
    print(name, "playing", fx.playing)

# Echo -> Distortion -> Mixer -> Echo: the link that closes the ring fails.
echo, dist, ring = audiodelays.Echo(), audiofilters.Distortion(), mono_mixer()
echo.play(dist)
dist.play(ring)
attempt("ring closed by the mixer", lambda: ring.play(echo))
attempt("ring closed by a voice", lambda: ring.voice[0].play(dist))
attempt("a source beside the ring", lambda: ring.play(audiocore.RawSample(array.array("h", [500] * 64)), voice=1))
print("ring playing", ring.playing)

# The same source twice is no cycle.
twice = mono_mixer()
tone = audiocore.RawSample(array.array("h", [1000, -1000] * 32))
attempt("one source in two voices", lambda: (twice.play(tone, voice=0), twice.play(tone, voice=1)))

# A very deep chain: built and played, or refused with an exception.
source = audiocore.RawSample(array.array("h", [1000, -1000] * 32))
i2s = board.I2SOUT()
try:
    for depth in range(2000):
        fx = audiofilters.Filter(buffer_size=64)
        fx.play(source, loop=True)
        source = fx
    i2s.play(source)
    time.sleep(0.05)
except RuntimeError:
    pass
try:
    i2s.stop()
except RuntimeError:
    pass
print("deep chain: the board lives")

# audiodelays: the constructors' checks in their order, the taps table
# (numbers, pairs, the refusals), properties read back, members that touch
# released storage after deinit, and settings that would read outside a
# line (many chorus voices over a few samples, a pitch step longer than the
# window) played without harm.
import array, audiocore, audiodelays, board, synthio, time

def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ":", e)

err(lambda: audiodelays.Echo(max_delay_ms=0, channel_count=3))
err(lambda: audiodelays.Echo(max_delay_ms=4001))
err(lambda: audiodelays.Echo(max_delay_ms=4000, sample_rate=192000))
err(lambda: audiodelays.Echo(channel_count=3, sample_rate=0))
err(lambda: audiodelays.Echo(bits_per_sample=24))
err(lambda: audiodelays.Echo(delay_ms="far"))
err(lambda: audiodelays.Echo(filter=[]))
err(lambda: audiodelays.MultiTapDelay(max_delay_ms=5000))
err(lambda: audiodelays.MultiTapDelay(delay_ms="far"))
err(lambda: audiodelays.MultiTapDelay(delay_ms=synthio.LFO()))
err(lambda: audiodelays.Chorus(max_delay_ms=4001))
err(lambda: audiodelays.Chorus(voices="many"))
err(lambda: audiodelays.Flanger(max_delay_ms=101))
err(lambda: audiodelays.Flanger(rate=[]))
err(lambda: audiodelays.PitchShift(window=3, channel_count=2))
err(lambda: audiodelays.PitchShift(semitones="up"))
err(lambda: audiodelays.GranularPitchShift(grain_size=1, density=9))
err(lambda: audiodelays.GranularPitchShift(density=9))
err(lambda: audiodelays.GranularPitchShift(spread="wide"))

e = audiodelays.Echo()
print(e.delay_ms, e.decay, e.mix, e.filter, e.freq_shift)
e.freq_shift = 0
e.delay_ms = 10
print(e.freq_shift, e.delay_ms)
s = audiocore.RawSample(array.array('h', [1] * 8), sample_rate=8000)
print(e.play(s, loop=True) is e, e.playing)

m = audiodelays.MultiTapDelay()
print(m.delay_ms, m.decay, m.mix, m.taps)
for taps in ((0.5,), [(0.5, 0.25), 1], ((0, 1),), (x / 4 for x in range(3)), None, "1"):
    try:
        m.taps = taps
        print(m.taps)
    except Exception as ex:
        print(type(ex).__name__ + ":", ex)
m.taps = (0.25,)
for taps in (5, (), [[0.5, 1]], (2,), (-0.5,), ((0.5,),), ((0.5, 1, 1),), ((0.5, 2),), ((0.5, "x"),), (None,)):
    err(lambda: setattr(m, "taps", taps))
print(m.taps)
m.delay_ms = 0
print(m.delay_ms)

c = audiodelays.Chorus(voices=2.9)
print(c.delay_ms, c.voices, c.mix)
fl = audiodelays.Flanger()
print(fl.min_delay_ms, fl.rate, fl.depth, fl.feedback, fl.mix, fl.invert, fl.lfo_value)
ps = audiodelays.PitchShift()
print(ps.semitones, ps.mix, ps.freeze)
ps.freeze = 1
print(ps.freeze)
g = audiodelays.GranularPitchShift(spread=2)
print(g.semitones, g.mix, g.spread)
g.spread = -1
print(g.spread)
err(lambda: setattr(g, "spread", "x"))

tone = audiocore.RawSample(array.array('h', [20000, -20000] * 500), sample_rate=8000)
i2s = board.I2SOUT()
for fx in (audiodelays.Chorus(delay_ms=0.2, voices=5000), audiodelays.PitchShift(semitones=100, window=8),
           audiodelays.GranularPitchShift(semitones=90, grain_size=2, density=1)):
    i2s.play(fx.play(tone, loop=True))
    time.sleep(0.1)
    print(type(fx).__name__, fx.playing)
mt = audiodelays.MultiTapDelay(delay_ms=20, taps=(0.5,))
i2s.play(mt.play(tone, loop=True))
for n in range(40):
    mt.taps = [x / (n + 1) for x in range(n + 1)] if n % 5 else None
    mt.delay_ms = 5 + n
    time.sleep(0.005)
print(len(mt.taps), mt.delay_ms, mt.playing)
i2s.stop()

for fx in (e, m):
    fx.deinit()
    fx.deinit()
    fx.stop()
    err(lambda: fx.playing)
err(lambda: e.filter)
err(lambda: setattr(e, "freq_shift", True))
err(lambda: setattr(e, "delay_ms", 100))
err(lambda: setattr(m, "delay_ms", 100))
err(lambda: m.taps)
err(lambda: setattr(m, "taps", (0.5,)))

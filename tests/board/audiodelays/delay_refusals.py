# audiodelays: the constructors' checks in their order, the taps table
# (numbers, pairs, the refusals), properties read back, and members that
# touch released storage after deinit.
import array, audiocore, audiodelays, synthio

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

# The effect frame's and the audiofilters classes' refusals and states:
# format checks in their order, filter and mode types, play of a source of
# another format (nothing attached), play answering the effect itself,
# deinit, a filter and a stage count replaced while the effect plays, an
# effect played into itself (refused), a source deinitialised while it
# plays (dropped).
import array, audiocore, audiofilters, board, synthio, time

def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ":", e)

lp = synthio.Biquad(synthio.FilterMode.LOW_PASS, 1000)
for cls in (audiofilters.Filter, audiofilters.Distortion, audiofilters.Phaser):
    err(lambda: cls(channel_count=3, sample_rate=0, bits_per_sample=12))
    err(lambda: cls(sample_rate=0, bits_per_sample=12))
    err(lambda: cls(bits_per_sample=12))
    err(lambda: cls(buffer_size=0))
    err(lambda: cls(mix="loud"))
err(lambda: audiofilters.Filter(filter=[lp]))
err(lambda: audiofilters.Filter(filter=(lp, 3)))
err(lambda: audiofilters.Distortion(mode=1))
f = audiofilters.Filter(filter=lp)
err(lambda: setattr(f, "filter", [lp]))
print(f.filter is lp)
f.filter = (lp, lp)
print(len(f.filter), f.mix)

# play: format mismatches name the first field that differs.
def raw(**kw):
    kw.setdefault("sample_rate", 8000)
    return audiocore.RawSample(array.array('h', [100] * 8), **kw)
err(lambda: f.play(raw(sample_rate=16000)))
err(lambda: audiofilters.Filter(channel_count=2).play(raw()))
err(lambda: f.play(audiocore.RawSample(bytearray(8), sample_rate=8000)))
err(lambda: f.play(5))
print(f.playing)
s = raw()
print(f.play(s) is f, f.playing)
f.stop()
print(f.playing)

d = audiofilters.Distortion(mode=audiofilters.DistortionMode.LOFI)
print(d.mode, d.drive, d.pre_gain, d.post_gain, d.soft_clip)
err(lambda: setattr(d, "mode", 2))
d.soft_clip = []
d.mode = audiofilters.DistortionMode.WAVESHAPE
print(d.mode, d.soft_clip)

p = audiofilters.Phaser()
print(p.frequency, p.feedback, p.mix, p.stages)
for stages in (0, 256, 300, -1):
    p.stages = stages
    print(stages, p.stages)
err(lambda: setattr(p, "stages", 2.5))

tone = audiocore.RawSample(array.array('h', [20000, -20000] * 300), sample_rate=8000)
i2s = board.I2SOUT()
p2 = audiofilters.Phaser()
f2 = audiofilters.Filter()
mixer_of_both = [p2.play(tone, loop=True), f2.play(p2, loop=True)]
i2s.play(f2)
for n in range(40):
    p2.stages = 1 + n * 7
    f2.filter = (lp,) * (n % 4)
    time.sleep(0.005)
print(p2.stages, len(f2.filter), f2.playing, p2.playing)
tone.deinit()
time.sleep(0.05)
print(p2.playing)
loop = audiofilters.Distortion()
err(lambda: loop.play(loop, loop=True))
print(loop.playing)
i2s.stop()

# After deinit: the checked members raise, deinit and stop do not.
for e in (f, d, p):
    e.deinit()
    e.deinit()
    e.stop()
    err(lambda: e.playing)
    err(lambda: e.play(s))
    err(lambda: e.sample_rate)
err(lambda: f.filter)
err(lambda: setattr(f, "filter", None))
err(lambda: d.mode)
err(lambda: setattr(p, "stages", 3))
with audiofilters.Filter() as g:
    print(g.channel_count)
err(lambda: g.channel_count)

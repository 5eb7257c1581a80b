# Freeverb: its format checks in their order (signed 16-bit only), the
# parameters read back, the filter properties, and deinit.
import audiofreeverb, synthio

def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ":", e)

for kw in ({"channel_count": 3, "bits_per_sample": 8}, {"sample_rate": 0, "samples_signed": False},
           {"samples_signed": False, "bits_per_sample": 8}, {"bits_per_sample": 8}, {"roomsize": "big"},
           {"pre_filter": [1]}, {"buffer_size": -1}):
    err(lambda: audiofreeverb.Freeverb(**kw))
r = audiofreeverb.Freeverb(roomsize=None, post_filter=synthio.Biquad(synthio.FilterMode.HIGH_PASS, 100))
print(type(r).__name__, r.roomsize, r.damp, r.mix, r.pre_filter, type(r.post_filter).__name__)
r.roomsize = 2
r.pre_filter = ()
print(r.roomsize, r.pre_filter)
err(lambda: setattr(r, "post_filter", 1))
r.deinit()
r.deinit()
err(lambda: r.playing)
err(lambda: r.pre_filter)
err(lambda: setattr(r, "post_filter", None))
print(r.roomsize)

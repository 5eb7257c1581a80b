# RawSample: the element types it takes and the format they give, the
# length rule of a double-buffered sample, a channel count of 0, the shared
# properties and their checks, and deinit.
import array
import audiocore


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


def describe(s):
    return s.bits_per_sample, s.channel_count, s.sample_rate


for buffer in (bytearray(8), b"\x80" * 8, array.array("b", [0] * 8), array.array("B", [0] * 8),
               array.array("h", [0] * 8), array.array("H", [0] * 8)):
    attempt(type(buffer).__name__, lambda: describe(audiocore.RawSample(buffer)))
attempt("array i", lambda: audiocore.RawSample(array.array("i", [0] * 8)))
attempt("float", lambda: audiocore.RawSample(1.5))
attempt("channel_count 0", lambda: audiocore.RawSample(bytearray(8), channel_count=0))
attempt("channel_count 256", lambda: audiocore.RawSample(bytearray(8), channel_count=256))
attempt("positional rate", lambda: audiocore.RawSample(bytearray(8), 1, 8000))
attempt("double 3 h", lambda: audiocore.RawSample(array.array("h", [0] * 3), single_buffer=False))
attempt("double 4 h", lambda: describe(audiocore.RawSample(array.array("h", [0] * 4), single_buffer=False)))
attempt("double stereo 6 h", lambda: audiocore.RawSample(array.array("h", [0] * 6), channel_count=2,
                                                           single_buffer=False))

s = audiocore.RawSample(bytearray(16), channel_count=2, sample_rate=44100)
print(describe(s))
attempt("rate 0", lambda: setattr(s, "sample_rate", 0))
s.sample_rate = 1
print(describe(s))
attempt("set bits", lambda: setattr(s, "bits_per_sample", 8))
with s as entered:
    print(entered is s)
for name in ("sample_rate", "bits_per_sample", "channel_count"):
    attempt(name, lambda: getattr(s, name))
s.deinit()

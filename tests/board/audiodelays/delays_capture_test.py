#!/usr/bin/env python3
"""audiodelays on an earless board, read back from the WAV capture and
checked with numpy: Echo's impulse echoes at the delay (normal mode, with
their decay, and freq_shift mode at the default 250 ms), MultiTapDelay's
taps at their fractions of the delay, the max_delay_ms bound on the
longest delay; Chorus's gain of 1.5 and its second voice; Flanger's bypass,
its fixed-delay path and lfo_value; PitchShift's 64-sample delay and +12
semitones doubling a sine's frequency (by FFT); GranularPitchShift the same
on every run with a random spread, and an octave up.

Usage: delays_capture_test.py --brasswick EXE --bk-flash EXE
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "audiobusio"))
from capture import check, np, run  # noqa: E402

PRELUDE = """import array, audiocore, audiodelays, board, math, synthio, time
i2s = board.I2SOUT()
def source(data, channels=1, rate=8000):
    return audiocore.RawSample(array.array('h', data), channel_count=channels, sample_rate=rate)
"""


def render(args, effect, data, seconds=1.0, setup=""):
    """Plays the source `data` (an expression of a list) through the effect
    once; answers the program's output and the left channel from the first
    sound on."""
    program = PRELUDE + """fx = %s
%s
i2s.play(fx.play(source(%s)))
time.sleep(%r)
i2s.stop()
print(fx.playing)
""" % (effect, setup, data, seconds)
    output, frames = run(args, program)[:2]
    left = frames[:, 0].astype(np.int64)
    loud = np.nonzero(left)[0]
    check(len(loud) > 0, "%s: the capture is silent" % effect)
    return output, left[loud[0]:]


def peaks(signal, floor):
    """(index, value) of every sample whose magnitude passes floor."""
    return [(int(i), int(signal[i])) for i in np.nonzero(np.abs(signal) > floor)[0]]


IMPULSE = "[20000] + [0] * 99"


def echo_normal(args):
    # 100 ms at 8000 Hz: the echo 800 samples after the impulse, each
    # repeat halved by the decay; mix 0.5 plays dry and wet in full.
    output, left = render(args, "audiodelays.Echo(delay_ms=100, decay=0.5, mix=0.5, freq_shift=False)", IMPULSE)
    got = peaks(left[:4000], 0)
    check(got == [(0, 20000), (800, 20000), (1600, 10000), (2400, 5000), (3200, 2500)],
          "normal-mode echoes %r" % got)
    # Mix 0.005 or less passes the source through and leaves the line alone.
    output, left = render(args, "audiodelays.Echo(delay_ms=100, mix=0.005, freq_shift=False)", IMPULSE)
    check(peaks(left[:4000], 0) == [(0, 20000)], "a bypassed echo sounds: %r" % peaks(left[:4000], 0))


def echo_freq_shift(args):
    # Defaults: 500 ms of line read two slots a sample, so the 250 ms echo
    # comes 2000 samples later; every input sample fills two slots.
    output, left = render(args, "audiodelays.Echo(mix=0.5)", "[20000, 20000] + [0] * 98", 1.5)
    got = peaks(left[:6000], 0)
    check(got == [(0, 20000), (1, 20000), (2000, 20000), (2001, 20000), (4000, 13999), (4001, 13999)],
          "freq_shift echoes %r" % got)
    # Halving the delay while an echo is in the line doubles its speed.
    output, left = render(args, "audiodelays.Echo(mix=0.5, decay=0)", "[20000] * 20 + [0] * 80", 1.5,
                          "fx.delay_ms = 125")
    got = [i for i, v in peaks(left[:6000], 0)]
    check(got == list(range(20)) + list(range(1000, 1020)), "a 125 ms freq_shift echo at %r" % got[18:23])


def multi_tap(args):
    # Taps at half the delay (level 0.5) and at the full delay; each tap
    # sounds once, summed through the limiter.
    output, left = render(args, "audiodelays.MultiTapDelay(delay_ms=100, decay=0, mix=0.5, taps=((0.5, 0.5), 1))",
                          IMPULSE)
    got = peaks(left[:3000], 0)
    check(got == [(0, 20000), (400, 10000), (800, 20000)], "taps %r" % got)
    # A delay beyond max_delay_ms is held to the whole line.
    output, left = render(args, "audiodelays.MultiTapDelay(max_delay_ms=50, delay_ms=100, decay=0, mix=0.5)",
                          IMPULSE)
    got = peaks(left[:3000], 0)
    check(got == [(0, 20000), (400, 20000)], "a 100 ms delay on a 50 ms line %r" % got)


RAMP = "[((i * 7919) %% 30000) + 1 for i in range(%d)]"


def ramp(n):
    return np.arange(n, dtype=np.int64) * 7919 % 30000 + 1


def limit(v, scale):
    """The soft limiter above +-28000 on an array."""
    v = np.asarray(v, dtype=np.int64)
    return np.where(v > 28000, 28000 + (((v - 28000) * scale) >> 16),
                    np.where(v < -28000, -28000 + (((v + 28000) * scale) >> 16), v))


def delayed(x, d):
    return np.concatenate([np.zeros(d, dtype=np.int64), x[:-d]])


def chorus(args):
    n = 3000
    x = ramp(n)
    output, left = render(args, "audiodelays.Chorus()", RAMP % n)
    check(np.array_equal(left[:n], limit(x + (x * 0.5).astype(np.int64), 2)), "one voice is not 1.5 x the input")
    # Two voices over 10 ms (80 samples): the second reads 79 samples back.
    output, left = render(args, "audiodelays.Chorus(delay_ms=10, voices=2.9, mix=0.5)", RAMP % n)
    wet = limit(x + delayed(x, 79), 7151)
    check(np.array_equal(left[:n], limit(x + (wet * 0.5).astype(np.int64), 2)), "two voices depart from the rule")


def flanger(args):
    n = 3000
    x = ramp(n)
    output, left = render(args, "audiodelays.Flanger(mix=0.005)", RAMP % n)
    check(np.array_equal(left[:n], x), "a flanger at mix 0.005 changes its input")
    # No sweep and no feedback: the wet signal is the input 8 samples (1 ms)
    # late, added at half level (Q15 16383).
    output, left = render(args, "audiodelays.Flanger(depth=0, rate=0, feedback=0)", RAMP % n)
    wm = np.trunc(delayed(x, 8) * 16383 / 32768).astype(np.int64)
    check(np.array_equal(left[:n], limit(x + wm, 7151)), "the fixed 1 ms flanger departs from the rule")
    output = run(args, PRELUDE + """fx = audiodelays.Flanger(rate=1)
print(fx.lfo_value)
i2s.play(fx.play(source([1000] * 800)))
time.sleep(0.3)
i2s.stop()
print(fx.lfo_value, 0 < fx.lfo_value <= 1)
fx.deinit()
try:
    fx.lfo_value
except ValueError as e:
    print(e)
""")[0].split("\r\n")
    check(output[0] == "0.0" and output[1].endswith("True") and "deinitialized" in output[2],
          "lfo_value %r" % output)


def pitch(samples, rate=8000):
    x = samples.astype(float) * np.hanning(len(samples))
    spectrum = np.abs(np.fft.rfft(x, 8 * len(x)))
    return np.argmax(spectrum) * rate / (8 * len(x))


SINE = "[int(12000 * math.sin(2 * math.pi * i / 16)) for i in range(16)] * 1000"


def pitch_shift(args):
    n = 3000
    x = ramp(n)
    output, left = render(args, "audiodelays.PitchShift(mix=0.5)", RAMP % n)
    check(np.array_equal(left[:n], limit(x + delayed(x, 64), 7151)), "PitchShift is not its input 64 samples late")
    # A 500 Hz sine an octave up is 1000 Hz.
    output, left = render(args, "audiodelays.PitchShift(semitones=12)", SINE, 2.5)
    f = pitch(left[2000:14000])
    check(abs(f - 1000) < 5, "PitchShift +12 gives %.1f Hz" % f)
    check(np.max(np.abs(left)) < 13000, "PitchShift +12 peaks at %d" % np.max(np.abs(left)))


def granular(args):
    program = PRELUDE + """fx = audiodelays.GranularPitchShift(semitones=12, spread=0.3, density=4)
i2s.play(fx.play(source(%s)))
time.sleep(2.5)
i2s.stop()
""" % SINE
    first = run(args, program)
    check(run(args, program)[3] == first[3], "two runs with a random spread captured different bytes")
    left = first[1][:, 0]
    f = pitch(left[4000:14000])
    check(abs(f - 1000) < 5, "GranularPitchShift +12 gives %.1f Hz" % f)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brasswick", required=True)
    ap.add_argument("--bk-flash", required=True)
    args = ap.parse_args()
    for test in (echo_normal, echo_freq_shift, multi_tap, chorus, flanger, pitch_shift, granular):
        test(args)
        print(test.__name__, "ok")


if __name__ == "__main__":
    main()

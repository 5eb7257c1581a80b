#!/usr/bin/env python3
"""audiofilters on an earless board, read back from the WAV capture and
checked with numpy and scipy: Filter pass-through (no filter, and a mix of
0) bit for bit; a low-pass Filter on a square wave against scipy.signal's
lfilter with the same cookbook coefficients; a stereo Filter whose chunks
end inside a frame; Distortion's LOFI clearing 14 bits and its default
CLIP law; the Phaser's stages against a model of its fixed-point rule, and
its full-scale bound of 28001.

Usage: filters_capture_test.py --brasswick EXE --bk-flash EXE
"""
import argparse
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "audiobusio"))
from capture import check, np, ramp, run  # noqa: E402

try:
    from scipy import signal
except ImportError:  # Debian's python3-scipy on another Python 3
    sys.path.append("/usr/lib/python3/dist-packages")
    from scipy import signal

RAMP = "[((i * 7919) %% 30000) + 1 for i in range(%d)]"

PRELUDE = """import array, audiocore, audiofilters, board, math, synthio, time
i2s = board.I2SOUT()
def source(data, channels=1):
    return audiocore.RawSample(data, channel_count=channels, sample_rate=8000)
"""


MARK = 20000


def effect_output(args, effect, data, seconds=0.5, loop=False, channels=1):
    """Plays MARK and then `data` (an expression of a list) through the
    effect once; answers the program's output and the capture."""
    program = PRELUDE + """src = source(array.array('h', [%d] + %s), %d)
fx = %s
i2s.play(fx.play(src, loop=%r))
time.sleep(%r)
i2s.stop()
print(fx.playing)
""" % (MARK, data, channels, effect, loop, seconds)
    output, frames, params, raw, sox = run(args, program)
    return output, frames


def after_mark(column, n):
    """The n samples that follow the mark's (the first sound)."""
    loud = np.nonzero(column)[0]
    check(len(loud) > 0, "the capture is silent")
    return column[loud[0] + 1:loud[0] + 1 + n]


def with_mark(x):
    return np.concatenate([[MARK], x])


def pass_through(args):
    n = 3000
    for effect in ("audiofilters.Filter()", "audiofilters.Filter(filter=(), mix=0.3)",
                   "audiofilters.Filter(filter=synthio.Biquad(synthio.FilterMode.LOW_PASS, 100), mix=0.005)",
                   "audiofilters.Distortion(mix=0)", "audiofilters.Phaser(mix=0.01)"):
        output, frames = effect_output(args, effect, RAMP % n)
        got = after_mark(frames[:, 0], n + 1000)
        check(np.array_equal(got[:n], ramp(n)), "%s changed its input" % effect)
        check(len(got) == n + 1000 and not got[n:].any(), "%s: sound after the source ended" % effect)
        check(output.split() == ["False"], "%s: playing after the end: %r" % (effect, output))


def cookbook_low_pass(f0, q, rate):
    w0 = 2 * math.pi * f0 / rate
    c, alpha = math.cos(w0), math.sin(w0) / (2 * q)
    b = np.array([(1 - c) / 2, 1 - c, (1 - c) / 2])
    a = np.array([1 + alpha, -2 * c, 1 - alpha])
    return b / a[0], a / a[0]


def low_pass_square(args):
    # A 250 Hz square wave at 8000 Hz through a 600 Hz low pass: the
    # fundamental passes, the harmonics fall as the same biquad in floating
    # point (scipy) lets them.
    n = 8000
    data = "[10000 if (i // 16) %% 2 == 0 else -10000 for i in range(%d)]" % n
    output, frames = effect_output(
        args, "audiofilters.Filter(filter=synthio.Biquad(synthio.FilterMode.LOW_PASS, 600, Q=0.7071))", data, 1.2)
    x = np.array([10000 if (i // 16) % 2 == 0 else -10000 for i in range(n)], dtype=float)
    b, a = cookbook_low_pass(600, 0.7071, 8000)
    expected = signal.lfilter(b, a, with_mark(x))[1:]
    got = after_mark(frames[:, 0], n).astype(float)
    error = np.max(np.abs(got - expected))
    check(error < 60, "low-pass output is %.1f from scipy's" % error)
    spectrum_in = np.abs(np.fft.rfft(x[2000:]))
    spectrum_out = np.abs(np.fft.rfft(got[2000:]))
    w, h = signal.freqz(b, a, worN=[250 * k for k in (1, 3, 5, 7)], fs=8000)
    for k, response in zip((1, 3, 5, 7), np.abs(h)):
        bin_ = int(round(250 * k * len(x[2000:]) / 8000))
        gain = spectrum_out[bin_] / spectrum_in[bin_]
        check(abs(20 * math.log10(gain / response)) < 0.2,
              "harmonic %d: gain %.4f, scipy says %.4f" % (k, gain, response))


def stereo_partial_frames(args):
    # 514-byte buffers hold 128.5 stereo frames: every chunk ends inside a
    # frame.  The looping source must keep playing (the pull finishes every
    # chunk) and a pass-through filter keeps every sample.
    n = 600
    program = PRELUDE + """data = array.array('h', %s)
src = source(data, 2)
fx = audiofilters.Filter(filter=synthio.Biquad(synthio.FilterMode.LOW_PASS, 3999), buffer_size=514,
                         channel_count=2)
i2s.play(fx.play(src, loop=True))
time.sleep(0.5)
print(fx.playing)
i2s.stop()
""" % (RAMP % (2 * n))
    output, frames = run(args, program)[:2]
    check(output.split() == ["True"], "the looping source stopped: %r" % output)
    check(len(frames) >= 3000 and np.count_nonzero(frames[200:3000]) > 5000, "the filter went silent")


def distortion_laws(args):
    n = 2000
    output, frames = effect_output(args, "audiofilters.Distortion(drive=1, mode=audiofilters.DistortionMode.LOFI)",
                                   RAMP % n)
    x = ramp(n).astype(np.int32)
    got = after_mark(frames[:, 0], n).astype(np.int32)
    check(np.array_equal(got, x & -16384), "LOFI at drive 1 does not clear the low 14 bits")
    data = "[((i * 7919) %% 65535) - 32767 for i in range(%d)]" % n
    output, frames = effect_output(args, "audiofilters.Distortion()", data)
    x = (np.arange(n, dtype=np.int64) * 7919 % 65535 - 32767)
    got = after_mark(frames[:, 0], n).astype(np.int64)
    v = np.abs(x.astype(np.float32) / np.float32(32768)) ** np.float32(1.0001)
    expected = np.sign(x) * np.trunc(v * np.float32(32767)).astype(np.int64)
    check(np.max(np.abs(got - expected)) <= 1, "CLIP at drive 0 is off by %d" % np.max(np.abs(got - expected)))


def sat16(v, shift):
    q = int(v / (1 << shift)) if shift else v
    return max(-32768, min(32767, q))


def phaser_model(x, frequency, feedback, mix, stages, rate=8000):
    """The phaser's fixed-point rule, a sample at a time."""
    nyquist = rate / 2
    ratio = np.float32(min(frequency, nyquist) / nyquist)
    a = int(np.float32(32767) * (1 - ratio) / (1 + ratio))
    g = int(np.float32(feedback) * 32767)
    m = int(32767 * mix)
    memory = [0] * stages
    last = 0
    out = []
    for s in x:
        w = sat16(int(s) + sat16(last * g, 15), 0)
        for k in range(stages):
            y = sat16(sat16(-a * w, 15) + memory[k], 0)
            memory[k] = sat16(w + sat16(a * y, 15), 0)
            w = y
        last = w
        v = int(s) + sat16(w * m, 15)
        out.append(28000 + (((v - 28000) * 2) >> 16) if v > 28000 else
                   -28000 + (((v + 28000) * 2) >> 16) if v < -28000 else v)
    return np.array(out)


def phaser(args):
    n = 1500
    output, frames = effect_output(args, "audiofilters.Phaser(frequency=700, feedback=0.5, mix=0.8, stages=4)",
                                   RAMP % n)
    got = after_mark(frames[:, 0], n)
    expected = phaser_model(with_mark(ramp(n)), 700, 0.5, 0.8, 4)[1:]
    check(np.array_equal(got, expected), "the phaser departs from its stage rule at sample %d" %
          (np.nonzero(got != expected)[0][:1].tolist() or [-1])[0])
    data = "[32767 if (i // 4) % 2 else -32768 for i in range(4000)]"
    output, frames = effect_output(args, "audiofilters.Phaser(mix=1, feedback=0.9)", data)
    # The limiter's arithmetic shift rounds down: -28002 is its floor.
    low, high = int(frames[:, 0].min()), int(frames[:, 0].max())
    check(28000 <= high <= 28001 and -28002 <= low <= -28000, "full-scale phaser output spans %d..%d" % (low, high))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brasswick", required=True)
    ap.add_argument("--bk-flash", required=True)
    args = ap.parse_args()
    for test in (pass_through, low_pass_square, stereo_partial_frames, distortion_laws, phaser):
        test(args)
        print(test.__name__, "ok")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""audiodelays on an earless board, read back from the WAV capture and
checked with numpy: Echo's impulse echoes at the delay (normal mode, with
their decay, and freq_shift mode at the default 250 ms), MultiTapDelay's
taps at their fractions of the delay, the max_delay_ms bound on the
longest delay.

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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brasswick", required=True)
    ap.add_argument("--bk-flash", required=True)
    args = ap.parse_args()
    for test in (echo_normal, echo_freq_shift, multi_tap):
        test(args)
        print(test.__name__, "ok")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Freeverb on an earless board, read back from the WAV capture and checked
with numpy: an impulse returns after exactly 1116 samples (the shortest
comb line, passed on at once by the all-passes) and decays; mix 0 is the
input times 32767/32768; a signal on the left of a stereo reverb never
reaches the right; after stop the tail goes on.

Usage: freeverb_capture_test.py --brasswick EXE --bk-flash EXE
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "audiobusio"))
from capture import check, np, run  # noqa: E402

PRELUDE = """import array, audiocore, audiofreeverb, board, time
i2s = board.I2SOUT()
def source(data, channels=1):
    return audiocore.RawSample(array.array('h', data), channel_count=channels, sample_rate=8000)
"""


def render(args, body):
    output, frames = run(args, PRELUDE + body)[:2]
    return output, frames.astype(np.int64)


def impulse(args):
    output, frames = render(args, """fx = audiofreeverb.Freeverb(mix=0.5)
i2s.play(fx.play(source([20000] + [0] * 99)))
time.sleep(0.5)
print(fx.playing)
fx.stop()
time.sleep(1)
i2s.stop()
""")
    left = frames[:, 0]
    start = np.nonzero(left)[0][0]
    check(left[start] == 19999, "the dry impulse is %d" % left[start])
    tail = np.nonzero(left[start + 1:])[0]
    check(len(tail) > 0 and tail[0] + 1 == 1116, "the reverb starts %d samples after the impulse" % (tail[0] + 1))
    # The tail goes on after stop and decays.
    late = np.abs(left[start + 6000:start + 10000])
    early = np.abs(left[start + 1116:start + 5116])
    check(late.any() and late.max() < early.max(), "the tail does not decay after stop")


def mix_zero(args):
    n = 2000
    output, frames = render(args, """fx = audiofreeverb.Freeverb(mix=0, roomsize=1)
i2s.play(fx.play(source([((i * 7919) %% 30000) + 1 for i in range(%d)])))
time.sleep(0.5)
i2s.stop()
""" % n)
    x = np.arange(n, dtype=np.int64) * 7919 % 30000 + 1
    left = frames[:, 0]
    start = np.nonzero(left)[0][0] - 1  # the first sample, 1, comes out as 0
    dry = x * 32767 // 32768
    expected = np.where(dry > 28000, 28000 + (((dry - 28000) * 7151) >> 16), dry)
    check(np.array_equal(left[start:start + n], expected), "mix 0 is not the input times 32767/32768, limited")


def stereo(args):
    output, frames = render(args, """fx = audiofreeverb.Freeverb(mix=1, channel_count=2)
i2s.play(fx.play(source([20000, 0] + [0] * 198, 2)))
time.sleep(1)
i2s.stop()
""")
    check(frames[:, 0].any() and not frames[:, 1].any(), "the left channel's reverb reaches the right")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brasswick", required=True)
    ap.add_argument("--bk-flash", required=True)
    args = ap.parse_args()
    for test in (impulse, mix_zero, stereo):
        test(args)
        print(test.__name__, "ok")


if __name__ == "__main__":
    main()

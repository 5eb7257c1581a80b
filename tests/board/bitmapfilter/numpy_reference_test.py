#!/usr/bin/env python3
"""bitmapfilter against numpy on a random RGB565 image made here: a 3 x 3
convolution with scale and offset (morph) equal to numpy's integer
convolution with edge pixels repeated, and channel mixing (mix with a
ChannelMixerOffset) within 1.25 steps of each channel of numpy's floating
matrix product (truncation, and 5- and 6-bit channels joined as 1:2).

Usage: numpy_reference_test.py --brasswick EXE --bk-flash EXE
"""
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

W, H = 24, 16
KERNEL = [1, 2, 1, 0, 3, 0, -1, 2, 1]
MUL, ADD = 0.1, 0.05
MIX = [0.5, 0.25, 0.1, 0.02, -0.3, 0.9, 0.2, 0.1, 0.3, 0.0, 0.6, -0.05]

PROGRAM = """import bitmapfilter
from displayio import Bitmap
def load():
    b = Bitmap(%(w)d, %(h)d, 65536)
    for i, v in enumerate(%(pixels)r.split()):
        p = int(v, 16)
        b[i %% %(w)d, i // %(w)d] = ((p << 8) | (p >> 8)) & 0xFFFF
    return b
def dump(b):
    out = []
    for i in range(%(w)d * %(h)d):
        p = b[i %% %(w)d, i // %(w)d]
        out.append("%%x" %% (((p << 8) | (p >> 8)) & 0xFFFF))
    print(" ".join(out))
dump(bitmapfilter.morph(load(), %(kernel)r, mul=%(mul)r, add=%(add)r))
dump(bitmapfilter.mix(load(), bitmapfilter.ChannelMixerOffset(*%(mix)r)))
"""


def channels(p):
    return p >> 11, (p >> 5) & 63, p & 31


def main():
    args = bh.script_args()
    rng = np.random.default_rng(48)
    image = rng.integers(0, 65536, (H, W))
    program = PROGRAM % {"w": W, "h": H, "pixels": " ".join("%x" % v for v in image.ravel()), "kernel": KERNEL,
                         "mul": MUL, "add": ADD, "mix": MIX}
    with tempfile.TemporaryDirectory() as tmp:
        flash = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, flash, {"/code.py": program.encode()})
        text = bh.run_board(args.brasswick, flash).transcript().decode()
    text = text.split("code.py output:\r\n", 1)[-1].split("\r\nCode done running.", 1)[0]
    if "Traceback" in text:
        raise SystemExit("the program failed:\n" + text)
    lines = text.split("\r\n")
    morphed = np.array([int(v, 16) for v in lines[0].split()]).reshape(H, W)
    mixed = np.array([int(v, 16) for v in lines[1].split()]).reshape(H, W)
    failures = []

    # Convolution: integer sums over the edge-padded image, then the fixed
    # point scale and offset (green gets twice the offset, in 6 bits).
    kernel = np.array(KERNEL).reshape(3, 3)
    m_int = int(np.round(np.float32(65536) * np.float32(MUL)))
    b_int = int(np.round(np.float32(4128768) * np.float32(ADD)))
    want = []
    for plane, offset, top in zip(channels(image), (b_int, 2 * b_int, b_int), (31, 63, 31)):
        padded = np.pad(plane, 1, mode="edge")
        acc = sum(kernel[j, i] * padded[j:j + H, i:i + W] for j in range(3) for i in range(3))
        want.append(np.clip((acc * m_int + offset) >> 16, 0, top))
    got = channels(morphed)
    for name, w, g in zip("rgb", want, got):
        if not np.array_equal(w, g):
            failures.append("morph channel %s differs at %d pixels" % (name, np.count_nonzero(w != g)))

    # Mixing: each output channel, taken to 0..1, against the matrix product
    # of the input channels taken to 0..1, plus the offsets.
    r, g, b = (c / top for c, top in zip(channels(image), (31, 63, 31)))
    rows = np.array(MIX).reshape(3, 4)
    for index, (name, top) in enumerate(zip("rgb", (31, 63, 31))):
        weights = rows[index]
        expected = np.clip(weights[0] * r + weights[1] * g + weights[2] * b + weights[3], 0, 1) * top
        have = channels(mixed)[index]
        error = np.abs(have - expected)
        if np.max(error) > 1.25:
            failures.append("mix channel %s is off by %.2f steps" % (name, np.max(error)))
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""bitmaptools against outside references, on random inputs made here:
alphablend of L8 and RGB565 bitmaps against the textbook alpha-over
formula in numpy (within 2 levels for L8, 1.25 field steps for RGB565), rotozoom
against nearest-neighbour inverse mapping in numpy (exact wherever the
source position is not within 0.01 of a pixel edge), Floyd-Steinberg and
Atkinson dithering keeping the image's mean brightness, and readinto of an
8-bit BMP and of raw 1-bit and 16-bit rows that PIL wrote, against the
pixels PIL reads back.

Usage: reference_test.py --brasswick EXE --bk-flash EXE
"""
import io
import os
import sys
import tempfile

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)


def run(args, program, files=None):
    """The lines a program prints between the code.py banner and its end."""
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "flash.bin")
        drive = {"/code.py": program.encode()}
        drive.update(files or {})
        bh.make_image(args.bk_flash, image, drive)
        result = bh.run_board(args.brasswick, image)
    text = result.transcript().decode()
    text = text.split("code.py output:\r\n", 1)[-1].split("\r\nCode done running.", 1)[0]
    if "Traceback" in text:
        raise SystemExit("the program failed:\n" + text)
    return text.split("\r\n")


def numbers(line):
    return np.array([int(v, 16) for v in line.split()], dtype=np.int64)


LOAD = """import bitmaptools
from displayio import Bitmap, Colorspace
def load(w, h, count, text):
    b = Bitmap(w, h, count)
    for i, v in enumerate(text.split()):
        b[i % w, i // w] = int(v, 16)
    return b
def dump(b):
    print(" ".join("%x" % b[i % b.width, i // b.width] for i in range(b.width * b.height)))
"""


def hexes(values):
    return " ".join("%x" % v for v in values)


def alphablend(args, rng):
    n = 64
    l1, l2 = rng.integers(0, 256, n), rng.integers(0, 256, n)
    c1, c2 = rng.integers(0, 65536, n), rng.integers(0, 65536, n)
    f1, f2 = 0.7, 0.45
    program = LOAD + """
d = Bitmap(%d, 1, 256)
bitmaptools.alphablend(d, load(%d, 1, 256, %r), load(%d, 1, 256, %r), Colorspace.L8, %r, %r)
dump(d)
d = Bitmap(%d, 1, 65536)
bitmaptools.alphablend(d, load(%d, 1, 65536, %r), load(%d, 1, 65536, %r), Colorspace.RGB565, %r, %r)
dump(d)
""" % (n, n, hexes(l1), n, hexes(l2), f1, f2, n, n, hexes(c1), n, hexes(c2), f1, f2)
    lines = run(args, program)
    a1, a2 = int(f1 * 256) / 256, int(f2 * 256) / 256
    alpha = a1 + a2 - a1 * a2

    def over(x1, x2):
        return (x2 * a2 + x1 * a1 * (1 - a2)) / alpha

    got = numbers(lines[0])
    expected = over(l1.astype(float), l2.astype(float))
    check(np.all(np.abs(got - expected) <= 2), "L8 alphablend is off by %s" % np.max(np.abs(got - expected)))

    got = numbers(lines[1])
    for shift, bits in ((11, 5), (5, 6), (0, 5)):
        top = (1 << bits) - 1
        k1 = ((c1 >> shift) & top) << (8 - bits)
        k2 = ((c2 >> shift) & top) << (8 - bits)
        want = over(k1.astype(float), k2.astype(float)) / (1 << (8 - bits))
        have = (got >> shift) & top
        # Truncated twice (to 8 bits, then to the field): within 1.25 steps.
        check(np.all(np.abs(have - want) <= 1.25),
              "RGB565 alphablend field at bit %d is off by %s" % (shift, np.max(np.abs(have - want))))


def rotozoom(args, rng):
    sw, sh, dw, dh = 16, 12, 32, 28
    source = rng.integers(1, 256, sw * sh)
    angle, scale = 0.5, 1.5
    program = LOAD + """
d = Bitmap(%d, %d, 256)
bitmaptools.rotozoom(d, load(%d, %d, 256, %r), angle=%r, scale=%r)
dump(d)
""" % (dw, dh, sw, sh, hexes(source), angle, scale)
    got = numbers(run(args, program)[0]).reshape(dh, dw)
    ox, oy, px, py = dw // 2, dh // 2, sw // 2, sh // 2
    y, x = np.mgrid[0:dh, 0:dw].astype(float)
    c, s = np.cos(angle) / scale, np.sin(angle) / scale
    u = px + (x - ox) * c + (y - oy) * s
    v = py - (x - ox) * s + (y - oy) * c
    inside = (u >= 0) & (u < sw) & (v >= 0) & (v < sh)
    ui, vi = np.clip(u.astype(int), 0, sw - 1), np.clip(v.astype(int), 0, sh - 1)
    expected = np.where(inside, source.reshape(sh, sw)[vi, ui], 0)
    clear = np.minimum(np.abs(u - np.round(u)), np.abs(v - np.round(v))) > 0.01
    check(np.array_equal(got[clear], expected[clear]), "rotozoom differs from the inverse mapping at %d pixels" %
          np.count_nonzero(got[clear] != expected[clear]))
    check(np.count_nonzero(got) > 200, "rotozoom copied too little")


def dither(args, rng):
    w, h = 40, 30
    y, x = np.mgrid[0:h, 0:w]
    image = ((x * 5 + y * 3 + rng.integers(0, 20, (h, w))) % 256).astype(np.int64)
    program = LOAD + """
from bitmaptools import DitherAlgorithm
src = load(%d, %d, 256, %r)
for algorithm in (DitherAlgorithm.FloydStenberg, DitherAlgorithm.Atkinson):
    d = Bitmap(%d, %d, 2)
    bitmaptools.dither(d, src, Colorspace.L8, algorithm)
    dump(d)
""" % (w, h, hexes(image.ravel()), w, h)
    lines = run(args, program)
    mean = image.mean() / 255
    floyd, atkinson = numbers(lines[0]), numbers(lines[1])
    check(abs(floyd.mean() - mean) < 0.01, "Floyd-Steinberg mean %.3f, image %.3f" % (floyd.mean(), mean))
    # Atkinson drops 3/8 of each error, so it keeps the mean less tightly.
    check(abs(atkinson.mean() - mean) < 0.05, "Atkinson mean %.3f, image %.3f" % (atkinson.mean(), mean))


def readinto(args, rng):
    w, h = 12, 5
    palette_image = Image.fromarray(rng.integers(0, 256, (h, w)).astype(np.uint8), "L").convert("P")
    bmp = io.BytesIO()
    palette_image.save(bmp, "BMP")
    offset = int.from_bytes(bmp.getvalue()[10:14], "little")
    mono = Image.fromarray(rng.integers(0, 2, (h, w)).astype(bool))
    words = Image.fromarray(rng.integers(0, 65536, (h, w)).astype(np.uint16))
    files = {"/p8.bmp": bmp.getvalue(), "/mono.raw": mono.tobytes(), "/words.raw": words.tobytes("raw", "I;16")}
    program = LOAD + """
with open("/p8.bmp", "rb") as f:
    f.seek(%d)
    b = Bitmap(%d, %d, 256)
    bitmaptools.readinto(b, f, 8, reverse_rows=True)
    dump(b)
with open("/mono.raw", "rb") as f:
    b = Bitmap(%d, %d, 2)
    bitmaptools.readinto(b, f, 1, reverse_pixels_in_element=True)
    dump(b)
with open("/words.raw", "rb") as f:
    b = Bitmap(%d, %d, 65536)
    bitmaptools.readinto(b, f, 16, element_size=2)
    dump(b)
""" % (offset, w, h, w, h, w, h)
    lines = run(args, program, files)
    reread = Image.open(io.BytesIO(bmp.getvalue()))
    check(np.array_equal(numbers(lines[0]), np.array(reread).ravel()), "the BMP's indexes differ from PIL's")
    check(np.array_equal(numbers(lines[1]), np.array(mono).ravel().astype(int)), "the 1-bit rows differ")
    check(np.array_equal(numbers(lines[2]), np.array(words).ravel()), "the 16-bit rows differ")


def main():
    args = bh.script_args()
    rng = np.random.default_rng(48)
    for case in (alphablend, rotozoom, dither, readinto):
        case(args, rng)
    for failure in FAILURES:
        print("FAIL:", failure)
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()

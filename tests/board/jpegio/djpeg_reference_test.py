#!/usr/bin/env python3
"""JpegDecoder against djpeg: baseline JPEG files made by PIL and by cjpeg
(4:4:4 and 4:2:0 sampling, greyscale, flat colours, a photo-like gradient,
sizes that are not multiples of the block size, up to 320x240) decode on the
board at every scale to djpeg's pixels at that scale, truncated to RGB565
(tolerance: one step of each RGB565 field; both sit on libjpeg-turbo with
its default transform and upsampling, so they are expected to agree
exactly).  A progressive file from cjpeg is refused.

Usage: djpeg_reference_test.py --brasswick EXE --bk-flash EXE
"""
import io
import math
import os
import random
import subprocess
import sys
import tempfile

sys.path.append("/usr/lib/python3/dist-packages")  # Debian's python3-pil on another Python 3
from PIL import Image  # noqa: E402

BOARD_TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [BOARD_TESTS, os.path.join(BOARD_TESTS, "lib")]
import board_harness as bh  # noqa: E402
from image_run import check, finish, run  # noqa: E402


def gradient(width, height, seed):
    """A photo-like image: smooth colour ramps, a soft disc and some noise."""
    rng = random.Random(seed)
    im = Image.new("RGB", (width, height))
    pixels = []
    for y in range(height):
        for x in range(width):
            d = math.hypot(x - width * 0.6, y - height * 0.4) / max(width, height)
            r = int(255 * x / max(1, width - 1))
            g = int(255 * y / max(1, height - 1))
            b = int(255 * max(0.0, 1 - 2 * d))
            n = rng.randint(-12, 12)
            pixels.append(tuple(max(0, min(255, c + n)) for c in (r, g, b)))
    im.putdata(pixels)
    return im


def pil_jpeg(im, **options):
    out = io.BytesIO()
    im.save(out, "JPEG", **options)
    return out.getvalue()


def cjpeg(im, tmp, *options):
    ppm = os.path.join(tmp, "in.ppm")
    im.save(ppm)
    return subprocess.run(["cjpeg", *options, ppm], capture_output=True, check=True).stdout


def fixtures(tmp):
    photo = gradient(320, 240, 1)
    small = gradient(57, 33, 2)
    return {
        "pil444": pil_jpeg(small, quality=90, subsampling=0),
        "pil420": pil_jpeg(small, quality=90, subsampling=2),
        "pilflat": pil_jpeg(Image.new("RGB", (24, 17), (200, 30, 120)), quality=80),
        "pilphoto": pil_jpeg(photo, quality=85),
        "cj420": cjpeg(gradient(100, 75, 3), tmp, "-quality", "80", "-sample", "2x2"),
        "cj444": cjpeg(gradient(41, 9, 4), tmp, "-quality", "95", "-sample", "1x1"),
        "cjgrey": cjpeg(gradient(33, 20, 5), tmp, "-grayscale"),
        "cjphoto": cjpeg(photo, tmp, "-quality", "75", "-optimize"),
    }


DECODE = """from displayio import Bitmap
from jpegio import JpegDecoder
d = JpegDecoder()
for name in %r:
    w, h = d.open("/" + name + ".jpg")
    print(name, w, h)
    with open("/" + name + ".bin", "wb") as out:
        for scale in range(4):
            n = 1 << scale
            b = Bitmap((w + n - 1) // n, (h + n - 1) // n, 65536)
            d.open("/" + name + ".jpg")
            d.decode(b, scale)
            out.write(b)
try:
    d.open("/progressive.jpg")
except RuntimeError as e:
    print("progressive:", e)
"""


def djpeg(path, scale):
    ppm = subprocess.run(["djpeg", "-scale", "1/%d" % (1 << scale), "-ppm", path], capture_output=True,
                         check=True).stdout
    return Image.open(io.BytesIO(ppm)).convert("RGB")


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory() as tmp:
        files = fixtures(tmp)
        names = sorted(files)
        drive = {"/%s.jpg" % name: data for name, data in files.items()}
        drive["/progressive.jpg"] = cjpeg(gradient(16, 16, 6), tmp, "-progressive")
        lines, written = run(args, DECODE % (names,), drive, outputs=["/%s.bin" % n for n in names])
        check(lines[len(names)] == "progressive: Unsupported JPEG (may be progressive)",
              "progressive file: %r" % lines[len(names):])
        worst = 0
        for i, name in enumerate(names):
            path = os.path.join(tmp, name + ".jpg")
            with open(path, "wb") as f:
                f.write(files[name])
            width, height = Image.open(path).size
            check(lines[i] == "%s %d %d" % (name, width, height), "%s: open gives %r" % (name, lines[i]))
            raw = written["/%s.bin" % name] or b""
            offset = 0
            for scale in range(4):
                ref = djpeg(path, scale)
                w, h = ref.size
                n = 1 << scale
                check((w, h) == ((width + n - 1) // n, (height + n - 1) // n), "%s: djpeg's size" % name)
                stride = (w * 16 + 31) // 32 * 4
                block = raw[offset:offset + stride * h]
                offset += stride * h
                if len(block) < stride * h:
                    check(False, "%s scale %d: the board wrote too little" % (name, scale))
                    break
                diff = 0
                for y in range(h):
                    for x in range(w):
                        lo, hi = block[y * stride + 2 * x], block[y * stride + 2 * x + 1]
                        v = (lo << 8) | hi  # the two bytes are exchanged
                        r, g, b = ref.getpixel((x, y))
                        diff = max(diff, abs((v >> 11) - (r >> 3)), abs(((v >> 5) & 63) - (g >> 2)),
                                   abs((v & 31) - (b >> 3)))
                worst = max(worst, diff)
                check(diff <= 1, "%s scale %d: differs from djpeg by %d RGB565 steps" % (name, scale, diff))
        print("largest difference from djpeg: %d RGB565 steps" % worst)
    finish()


if __name__ == "__main__":
    main()

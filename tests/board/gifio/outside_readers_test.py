#!/usr/bin/env python3
"""GIF files between the board and outside tools: what GifWriter writes is
read by PIL and giftext (frame count, delays, colour table and every pixel
as written), GIFs PIL makes (static, animated with delays, local palettes,
transparency, frames smaller than the canvas, interlaced, odd sizes up to
320 wide) play through OnDiskGif with every frame equal to PIL's, a
GifWriter file plays back through OnDiskGif, and writers never deinitialised
(dropped and collected, or left open at the program's end) leave whole files.

Usage: outside_readers_test.py --brasswick EXE --bk-flash EXE
"""
import io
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


def c2(v):
    return int((v * 255 + 1.5) / 3)


def c3(v):
    return int((v * 255 + 3.5) / 7)


def writer_colour(p):
    """The table colour GifWriter gives an RGB565 pixel."""
    index = ((p >> 14) << 5) | (((p >> 8) & 7) << 2) | ((p >> 3) & 3)
    return (c2(index >> 5), c3((index >> 2) & 7), c2(index & 3))


# The program prints each frame's pixels before adding it, so the test knows
# what was written without a random generator of its own.
WRITE = """import random
from displayio import Bitmap, Colorspace
from gifio import GifWriter
random.seed(5)
W, H = %d, %d
b = Bitmap(W, H, 65536)
with GifWriter("/anim.gif", W, H, Colorspace.RGB565) as g:
    for delay in %r:
        for i in range(W * H):
            b[i %% W, i // W] = random.getrandbits(16)
        print(" ".join("%%x" %% b[i %% W, i // W] for i in range(W * H)))
        g.add_frame(b, delay)
"""


def writer_read_by_pil_and_giftext(args, tmp):
    width, height, delays = 38, 11, (0.25, 0.5, 1.0)
    lines, files = run(args, WRITE % (width, height, delays), outputs=["/anim.gif"])
    data = files["/anim.gif"]
    check(data is not None and data.endswith(b";"), "GifWriter: no complete file")
    im = Image.open(io.BytesIO(data))
    check(im.n_frames == len(delays), "PIL reads %d frames, not %d" % (im.n_frames, len(delays)))
    check(im.info.get("loop") == 0, "PIL sees no looping block")
    for i, delay in enumerate(delays):
        im.seek(i)
        check(im.info.get("duration") == delay * 1000, "frame %d: PIL's duration %r" % (i, im.info.get("duration")))
        got = list(im.convert("RGB").getdata())
        want = [writer_colour(int(v, 16)) for v in lines[i].split()]
        check(got == want, "frame %d: PIL's pixels differ from what was written" % i)
    path = os.path.join(tmp, "anim.gif")
    with open(path, "wb") as f:
        f.write(data)
    text = subprocess.run(["giftext", path], capture_output=True, text=True)
    check(text.returncode == 0, "giftext fails: %s" % text.stderr)
    check(text.stdout.count("Image #") == len(delays), "giftext lists %d images" % text.stdout.count("Image #"))
    check("Width = %d, Height = %d" % (width, height) in text.stdout, "giftext: the screen size")
    check(text.stdout.count("GIF89 graphics control") == len(delays), "giftext: the control blocks")


def swapped565(rgb):
    r, g, b = rgb[:3]
    v = ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3)
    return ((v & 0xFF) << 8) | (v >> 8)


PLAY = """from gifio import OnDiskGif
for name in %r:
    gif = OnDiskGif("/" + name + ".gif")
    print(name, gif.width, gif.height, gif.frame_count, gif.duration, gif.min_delay, gif.max_delay)
    with open("/" + name + ".bin", "wb") as out:
        delays = []
        for i in range(gif.frame_count):
            delays.append(gif.next_frame())
            out.write(gif.bitmap)
    print(name, delays)
    gif.deinit()
"""


def pil_frames(size, count, rng, palette_size=256):
    frames = []
    for i in range(count):
        im = Image.new("RGB", size)
        pixels = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(palette_size)]
        im.putdata([pixels[rng.randrange(palette_size)] for _ in range(size[0] * size[1])])
        frames.append(im.quantize(palette_size))
    return frames


def made_by_pil(rng):
    """{name: (GIF bytes, delays in ms)}."""
    gifs = {}

    def save(name, frames, durations, **options):
        out = io.BytesIO()
        if len(frames) == 1:
            frames[0].save(out, "GIF", **options)
        else:
            frames[0].save(out, "GIF", save_all=True, append_images=frames[1:], duration=list(durations), loop=0,
                           disposal=1, **options)
        gifs[name] = (out.getvalue(), list(durations))

    save("static", pil_frames((37, 23), 1, rng, 16), [0])
    save("wide", pil_frames((320, 3), 1, rng), [0])
    save("interlaced", pil_frames((29, 19), 1, rng, 64), [0], interlace=True)
    # Different palettes per frame: PIL writes local colour tables.
    save("local", pil_frames((50, 40), 3, rng), [100, 250, 70])
    # Frames changing only a small area: PIL crops them to that rectangle.
    base = Image.new("RGB", (64, 48), (10, 20, 30))
    frames = []
    for i in range(4):
        frame = base.copy()
        frame.paste((200, 40 * i, 90), (5 + 7 * i, 9, 20 + 7 * i, 30))
        frames.append(frame.quantize(8))
    save("cropped", frames, [40, 40, 60, 80], optimize=False)
    # A transparent index: those pixels keep the previous frame.
    frames = []
    for i in range(3):
        frame = Image.new("P", (24, 16), 0)
        frame.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255] + [0] * 756)
        frame.putdata([(x + y + i) % 4 for y in range(16) for x in range(24)])
        frames.append(frame)
    save("transparent", frames, [100, 100, 100], transparency=3)
    return gifs


def expected_frames(data):
    """Each frame as OnDiskGif composes it: PIL's frames, with pixels PIL
    shows as transparent keeping what was there (black at the start)."""
    im = Image.open(io.BytesIO(data))
    width, height = im.size
    canvas = [0] * (width * height)
    out = []
    for i in range(im.n_frames):
        im.seek(i)
        for j, pixel in enumerate(im.convert("RGBA").getdata()):
            if pixel[3] != 0:
                canvas[j] = swapped565(pixel)
        out.append(list(canvas))
    return out


def pil_gifs_play(args):
    rng = random.Random(11)
    gifs = made_by_pil(rng)
    names = sorted(gifs)
    files = {"/%s.gif" % name: data for name, (data, _) in gifs.items()}
    lines, written = run(args, PLAY % (names,), files, outputs=["/%s.bin" % name for name in names])
    info = {line.split(" ", 1)[0]: [] for line in lines if line}
    for line in lines:
        if line:
            info[line.split(" ", 1)[0]].append(line.split(" ", 1)[1])
    for name in names:
        data, durations = gifs[name]
        im = Image.open(io.BytesIO(data))
        frames = expected_frames(data)
        header = info.get(name, ["", ""])[0].split()
        check(header[:3] == [str(im.size[0]), str(im.size[1]), str(len(frames))],
              "%s: size and frame count %r" % (name, header))
        check(header[3:] == ["%r" % (sum(durations) / 1000), "%r" % (min(durations) / 1000),
                             "%r" % (max(durations) / 1000)], "%s: timing %r" % (name, header[3:]))
        check(info[name][1] == "%r" % ([d / 1000 for d in durations],), "%s: delays %s" % (name, info[name][1]))
        raw = written["/%s.bin" % name] or b""
        width, height = im.size
        stride = (width * 16 + 31) // 32 * 4  # bitmap rows are whole words
        size = stride * height
        for i, want in enumerate(frames):
            chunk = raw[i * size:(i + 1) * size]
            got = [chunk[y * stride + 2 * x] | (chunk[y * stride + 2 * x + 1] << 8)
                   for y in range(height) for x in range(width) if y * stride + 2 * x + 1 < len(chunk)]
            bad = sum(1 for a, b in zip(got, want) if a != b) + abs(len(got) - len(want))
            check(bad == 0, "%s frame %d: %d pixels differ from PIL's" % (name, i, bad))


ROUND_TRIP = """from displayio import Bitmap, Colorspace
from gifio import GifWriter, OnDiskGif
b = Bitmap(32, 20, 256)
with GifWriter("/l8.gif", 32, 20, Colorspace.L8, loop=False) as g:
    for k in range(3):
        for i in range(640):
            b[i % 32, i // 32] = (i * 7 + k * 50) & 255
        g.add_frame(b, 0.05 * (k + 1))
gif = OnDiskGif("/l8.gif", use_palette=True)
print(gif.frame_count, gif.bitmap.bits_per_value, len(gif.palette))
for k in range(4):
    delay = gif.next_frame()
    bad = 0
    for i in range(640):
        level = ((i * 7 + (k % 3) * 50) & 255) >> 1
        colour = gif.palette[gif.bitmap[i % 32, i // 32]]
        want = (level * 255 + 63) // 127
        if colour != want * 0x10101:
            bad += 1
    print(k, delay, bad)
"""


def round_trip(args):
    lines, _ = run(args, ROUND_TRIP)
    want = ["3 8 256", "0 0.05 0", "1 0.1 0", "2 0.15 0", "3 0.05 0"]
    check(lines[:5] == want, "round trip: %r" % lines)


# Writers that opened their own file and are never deinitialised: one
# dropped and collected, one still open when the program ends.
UNFINISHED = """import gc
from displayio import Colorspace
from gifio import GifWriter
pixels = bytes(range(0, 256, 16))
w = GifWriter("/dropped.gif", 4, 4, Colorspace.L8)
w.add_frame(pixels, 0.5)
w = None
gc.collect()
left = GifWriter("/left.gif", 4, 4, Colorspace.L8)
left.add_frame(pixels, 0.5)
print("done")
"""


def unfinished_writers_read_by_pil_and_giftext(args, tmp):
    names = ["/dropped.gif", "/left.gif"]
    lines, files = run(args, UNFINISHED, outputs=names)
    check(lines[:2] == ["done", ""], "unfinished writers: the program printed %r" % lines)
    want = [(((v >> 1) * 255 + 63) // 127) for v in range(0, 256, 16)]
    for name in names:
        data = files[name]
        if data is None or not data.endswith(b"\x00;"):
            check(False, "%s: no trailer: %r" % (name, data and data[-4:]))
            continue
        im = Image.open(io.BytesIO(data))
        check(im.n_frames == 1 and im.info.get("duration") == 500, "%s: PIL reads %d frames" % (name, im.n_frames))
        check(list(im.convert("L").getdata()) == want, "%s: PIL's pixels differ from what was written" % name)
        path = os.path.join(tmp, name[1:])
        with open(path, "wb") as f:
            f.write(data)
        text = subprocess.run(["giftext", path], capture_output=True, text=True)
        check(text.returncode == 0 and text.stdout.count("Image #") == 1, "%s: giftext: %s" % (name, text.stderr))


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory() as tmp:
        writer_read_by_pil_and_giftext(args, tmp)
        unfinished_writers_read_by_pil_and_giftext(args, tmp)
    pil_gifs_play(args)
    round_trip(args)
    finish()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Code a sound source's read runs on the output's thread (a Python block
device's readblocks) fills the board's display red while the program waits
in input() for a line that never comes: the display shows it, as the
capture a few simulated seconds later finds, though the program never
wakes (the supervisor's tick may not rest while code runs beside it).

Usage: source_read_code_draws_while_the_program_waits_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

try:
    from PIL import Image
except ImportError:  # Debian's python3-pil, when the tests run on another Python 3
    sys.path.append("/usr/lib/python3/dist-packages")
    from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
LIB = os.path.join(HERE, "..", "lib")
TOOLS = os.path.join(HERE, "..", "..", "..", "tools")

PROGRAM = b"""\
import board, displayio, time
from audio_read_hook import mount_sound

device, sound = mount_sound()
i2s = board.I2SOUT()
bitmap = displayio.Bitmap(320, 240, 2)
palette = displayio.Palette(2)
palette[1] = 0xFF0000
root = displayio.Group()
root.append(displayio.TileGrid(bitmap, pixel_shader=palette))
board.DISPLAY.root_group = root
time.sleep(0.2)


def hook():
    bitmap.fill(1)


i2s.play(sound(), loop=True)
time.sleep(0.05)
device.hook = hook
input("waiting ")
"""


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        files = {"/code.py": PROGRAM}
        for name in ("audio_read_hook", "ram_block_device"):
            with open(os.path.join(LIB, name + ".py"), "rb") as f:
                files["/lib/%s.py" % name] = f.read()
        bh.make_image(args.bk_flash, image, files)
        trace = os.path.join(tmp, "input.trace")
        subprocess.run([sys.executable, os.path.join(TOOLS, "inputtrace.py"), "-", trace],
                       input=b"6000ms capture\n", check=True)
        shot = os.path.join(tmp, "shot.png")
        run = bh.run_board(args.brasswick, image, ["--i2s_earless", "--input-trace=" + trace,
                                                   "-display_capture_png=" + shot, "-stop_at=7"], cwd=tmp)
        assert b"waiting in read" in run.console, run.console[-400:]
        picture = Image.open(shot).convert("RGB")
        colours = {picture.getpixel((x, y)) for x, y in ((0, 0), (160, 120), (319, 239))}
    assert colours == {(255, 0, 0)}, "the display does not show what the read's code drew: %r" % colours
    print("ok")


if __name__ == "__main__":
    main()

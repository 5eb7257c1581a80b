#!/usr/bin/env python3
"""PNG captures of the board's display, read back with PIL: a rectangle a
program shows at its coordinates in every pixel format the display can be
driven in; vector shapes; the console's text after boot with a known glyph at its cell;
one file per capture instant of the input trace (shot-0.png .. shot-2.png),
an instant before the first frame using up its number; nothing written
without the trace or without the path; a notice naming the library that
could not be loaded; and the refusals of the options.

Usage: captures_test.py --brasswick EXE --bk-flash EXE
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

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools")

# Times: a new drive's code.py starts about 2 s after power-on (the
# safe-mode second and the first /boot_out.txt).
# A white and a red rectangle at coordinates that are not whole bytes of
# packed pixels, shown as the root group; the program then waits for the
# captures.
RECTANGLES = """import board, displayio, time
g = displayio.Group()
p = displayio.Palette(2)
p[0] = 0xFFFFFF
p[1] = 0xFF0000
white = displayio.Bitmap(37, 19, 2)
red = displayio.Bitmap(10, 10, 2)
red.fill(1)
g.append(displayio.TileGrid(white, pixel_shader=p, x=13, y=21))
g.append(displayio.TileGrid(red, pixel_shader=p, x=200, y=150))
board.DISPLAY.root_group = g
time.sleep(3)
"""
WHITE = (13, 21, 50, 40)  # x1, y1, x2, y2 (exclusive)
RED = (200, 150, 210, 160)


def check(ok, message):
    if not ok:
        print("FAIL:", message)
        sys.exit(1)


def trace_file(tmp, lines):
    path = os.path.join(tmp, "input.trace")
    subprocess.run([sys.executable, os.path.join(TOOLS, "inputtrace.py"), "-", path],
                   input="\n".join(lines).encode(), check=True)
    return path


def run(args, program, options, tmp):
    image = os.path.join(tmp, "flash.bin")
    bh.make_image(args.bk_flash, image, {"/code.py": program.encode()})
    return bh.run_board(args.brasswick, image, options, cwd=tmp)


def pngs(tmp):
    return sorted(f for f in os.listdir(tmp) if f.endswith(".png"))


def inside(box, x, y):
    return box[0] <= x < box[2] and box[1] <= y < box[3]


def rectangles_in_every_format(args):
    # The display takes the first format it knows of those offered (RGB_565
    # from all of them); offering one alone drives it in that one.
    formats = {"all": None, "RGB_888": 0x1, "MONO01": 0x2, "MONO10": 0x4, "ARGB_8888": 0x8,
               "RGB_565": 0x10, "RGB_565X": 0x20, "L_8": 0x40, "AL_88": 0x80}
    for name, mask in formats.items():
        for vtiled in (["true", "false"] if name.startswith("MONO") else [None]):
            with tempfile.TemporaryDirectory(prefix="board-") as tmp:
                options = ["--input-trace=" + trace_file(tmp, ["3500ms capture"]),
                           "--display_capture_png=" + os.path.join(tmp, "shot.png")]
                if mask is not None:
                    options.append("--display_pixel_format=%#x" % mask)
                if vtiled is not None:
                    options.append("--display_mono_vtiled=" + vtiled)
                result = run(args, RECTANGLES, options, tmp)
                what = "%s %s" % (name, vtiled or "")
                check(result.exit_code == 0 and pngs(tmp) == ["shot.png"],
                      "%s: %r %s" % (what, pngs(tmp), result.stderr))
                shot = Image.open(os.path.join(tmp, "shot.png")).convert("RGB")
                check(shot.size == (320, 240), "%s: size %r" % (what, shot.size))
                grey = name in ("L_8", "AL_88") or name.startswith("MONO")
                wrong = []
                for y in range(240):
                    for x in range(320):
                        got = shot.getpixel((x, y))
                        if inside(WHITE, x, y):
                            want = (255, 255, 255)
                        elif inside(RED, x, y):
                            want = None if grey else (255, 0, 0)
                        else:
                            want = (0, 0, 0)
                        if want is not None and got != want:
                            wrong.append((x, y, got))
                check(not wrong, "%s: %d pixels wrong, first %r" % (what, len(wrong), wrong[:5]))
                if grey and not name.startswith("MONO"):
                    r, g, b = shot.getpixel((205, 155))
                    check(r == g == b and 0 < r < 255, "%s: red shows as %r" % (what, (r, g, b)))


def vector_shapes(args):
    # vectorio shapes in a group on the display: a circle and a rectangle of
    # their palettes' colours, nothing around them.
    program = """import board, displayio, time, vectorio
p = displayio.Palette(2)
p[0] = 0x00FF00
p[1] = 0x0000FF
g = displayio.Group()
g.append(vectorio.Circle(pixel_shader=p, radius=20, x=100, y=100))
g.append(vectorio.Rectangle(pixel_shader=p, width=30, height=10, x=200, y=50, color_index=1))
board.DISPLAY.root_group = g
time.sleep(3)
"""
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        options = ["--input-trace=" + trace_file(tmp, ["3500ms capture"]),
                   "--display_capture_png=" + os.path.join(tmp, "shapes.png")]
        run(args, program, options, tmp)
        shot = Image.open(os.path.join(tmp, "shapes.png")).convert("RGB")
        colors = dict((color, count) for count, color in shot.getcolors(320 * 240))
        check(colors.get((0, 0, 255)) == 300, "rectangle pixels %r" % colors)
        check(all(shot.getpixel((200 + x, 50 + y)) == (0, 0, 255) for x in range(30) for y in range(10)),
              "the rectangle is not at 200,50")
        check(shot.getpixel((100, 100)) == (0, 255, 0) and shot.getpixel((100, 81)) == (0, 255, 0),
              "the circle's centre or top")
        check(shot.getpixel((100, 125)) == (0, 0, 0) and shot.getpixel((125, 100)) == (0, 0, 0),
              "green outside the circle")
        check(1200 < colors.get((0, 255, 0), 0) < 1320, "circle pixels %r" % colors)


def console_text_after_boot(args):
    # The program prints a line and the glyph of H as rows of 0 and 1 (from
    # the built-in font's bitmap); the capture shows that glyph at the start of
    # the printed line's cell row, white on black, followed by the I.
    program = """import terminalio, time
f = terminalio.FONT
for ch in "HI":
    g = f.get_glyph(ord(ch))
    print("".join("".join(str(f.bitmap[g.tile_index * g.width + x, y]) for x in range(6)) for y in range(12)))
print("HI")
time.sleep(2)
"""
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        options = ["--input-trace=" + trace_file(tmp, ["3500ms capture"]),
                   "--display_capture_png=" + os.path.join(tmp, "console.png")]
        result = run(args, program, options, tmp)
        output = bh.TITLE.sub(b"", result.console).decode()
        lines = output.split("code.py output:\r\n", 1)[1].split("\r\n")
        glyphs = [[[int(bit) for bit in line[y * 6:y * 6 + 6]] for y in range(12)] for line in lines[:2]]
        check(lines[2] == "HI" and all(len(g[11]) == 6 for g in glyphs), "output %r" % lines[:3])
        shot = Image.open(os.path.join(tmp, "console.png")).convert("RGB")

        def cell(x0, y0):
            return [[1 if shot.getpixel((x0 + x, y0 + y)) == (255, 255, 255) else 0 for x in range(6)]
                    for y in range(12)]

        # The terminal's columns start a few pixels in (the display's width
        # is not a whole number of cells).
        found = [(x0, y0) for x0 in range(6) for y0 in range(0, 240 - 12)
                 if cell(x0, y0) == glyphs[0] and cell(x0 + 6, y0) == glyphs[1]]
        check(len(found) == 1, "the cells of HI found at %r" % found)
        rows = [found[0][1]]
        # The printed line is the last one of the scroll area; the boot text
        # above it begins with the board's name.
        check(rows[0] + 24 >= 228, "HI at row %d is not at the bottom" % rows[0])
        banner = [y0 for y0 in range(0, rows[0]) if cell(found[0][0], y0) != [[0] * 6] * 12]
        check(banner, "nothing drawn above the printed line")


def captures_at_trace_instants(args):
    program = "import time\nprint('shots')\ntime.sleep(3)\n"
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        options = ["--input-trace=" + trace_file(tmp, ["3200ms capture", "3300ms capture", "3400ms capture"]),
                   "--display_capture_png=" + os.path.join(tmp, "shot-%d.png")]
        run(args, program, options, tmp)
        check(pngs(tmp) == ["shot-0.png", "shot-1.png", "shot-2.png"], "files %r" % pngs(tmp))
        for name in pngs(tmp):
            check(Image.open(os.path.join(tmp, name)).size == (320, 240), name)
    # An instant before the display's first frame (start-up shows it after
    # the safe-mode second) writes nothing but counts; %% is a percent sign.
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        options = ["--input-trace=" + trace_file(tmp, ["100ms capture", "3300ms capture"]),
                   "--display_capture_png=" + os.path.join(tmp, "s%%-%d.png")]
        run(args, program, options, tmp)
        check(pngs(tmp) == ["s%-1.png"], "files %r" % pngs(tmp))
    # The trace without a path, and a path without a trace: no files.
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        run(args, program, ["--input-trace=" + trace_file(tmp, ["3200ms capture"])], tmp)
        run(args, program, ["--display_capture_png=" + os.path.join(tmp, "shot-%d.png")], tmp)
        check(pngs(tmp) == [], "files %r" % pngs(tmp))


def option_refusals(args):
    cases = [
        (["--display_mono_vtiled=yes"], "Invalid display_mono_vtiled value 'yes'. Valid values: true, false"),
        # The capture path is a file name pattern, never a format string.
        (["--display_capture_png=shot-%s.png"], "Invalid display_capture_png path 'shot-%s.png'"),
        (["--display_capture_png=a%nb%d"], "Invalid display_capture_png path 'a%nb%d'"),
        # A mask of no format the display holds would leave it blank without a word.
        (["--display_pixel_format=0x4000"],
         "Invalid display_pixel_format '0x4000': it offers none of the display's formats (0x1 RGB_888, 0x2 MONO01, "),
    ]
    for options, message in cases:
        with tempfile.TemporaryDirectory(prefix="board-") as tmp:
            result = run(args, "print('ran')\n", options, tmp)
            check(result.exit_code == 1 and message in result.stderr and b"ran" not in result.console,
                  "%r: status %d, %r" % (options, result.exit_code, result.stderr))
    help_text = subprocess.run([args.brasswick, "--help"], capture_output=True, text=True).stdout
    for text in ("Create the SDL display window hidden/headless",
                 "Override the mono vtiled screen_info flag. One of: true, false",
                 'Write PNG screenshots to <path>. When --input-trace provides a "display_capture" track, captures '
                 "are triggered at those instant event times and <path> may contain %d for a sequence number"):
        check(text in " ".join(help_text.split()), "--help lacks %r" % text)


def captures_without_the_libraries(args):
    # A host whose SDL or SDL_image cannot be loaded (here a file of that name
    # that is no library, found first): the board runs its program on, and
    # each capture's notice says which library and why.
    program = "import time\nprint('shots')\ntime.sleep(2)\n"
    for lib, notice in (("libSDL2-2.0.so.0", "Failed to create SDL surface for capture: "),
                        ("libSDL2_image-2.0.so.0", "Failed to save PNG capture ")):
        with tempfile.TemporaryDirectory(prefix="board-") as tmp:
            libs = os.path.join(tmp, "libs")
            os.mkdir(libs)
            with open(os.path.join(libs, lib), "w") as f:
                f.write("not a library\n")
            options = ["--input-trace=" + trace_file(tmp, ["3200ms capture"]),
                       "--display_capture_png=" + os.path.join(tmp, "shot.png")]
            env = bh.ENV
            bh.ENV = dict(env, LD_LIBRARY_PATH=libs)
            try:
                result = run(args, program, options, tmp)
            finally:
                bh.ENV = env
            why = "%s: file too short" % os.path.join(libs, lib)
            check(result.exit_code == 0 and b"shots" in result.console and pngs(tmp) == [] and
                  notice in result.stderr and why in result.stderr,
                  "%s: status %d, files %r, %r" % (lib, result.exit_code, pngs(tmp), result.stderr))


def main():
    args = bh.script_args()
    for test in (rectangles_in_every_format, vector_shapes, console_text_after_boot, captures_at_trace_instants,
                 captures_without_the_libraries, option_refusals):
        test(args)
        print(test.__name__, "ok")


if __name__ == "__main__":
    main()

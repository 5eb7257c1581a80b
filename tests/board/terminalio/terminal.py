# terminalio.Terminal over tile grids of the built-in font: text, wrapping,
# control characters, escape sequences, title sequences into the status
# bar, UTF-8, read back through the cells and the cursor; the constructor's
# checks and the stream's poll.
# board: lib report
import select
import terminalio
from displayio import Bitmap, Palette, TileGrid
from report import attempt

font = terminalio.FONT
palette = Palette(2)


def grid(width, height):
    return TileGrid(font.bitmap, pixel_shader=palette, width=width, height=height, tile_width=6, tile_height=12)


def text(g, y):
    return "".join(chr(g[x, y] + 32) for x in range(g.width))


def dump(label, t, g):
    rows = "|".join(text(g, y) for y in range(g.height))
    print("%-12s (%d,%d) %s" % (label, t.cursor_x, t.cursor_y, rows))


area = grid(10, 4)
bar = grid(8, 1)
t = terminalio.Terminal(area, font, status_bar=bar)
dump("new", t, area)
cases = [
    ("A LF", b"A\n"),
    ("CR two", b"\rxy"),
    ("BS at 0", b"\r\x08"),
    ("full line", b"\r\n0123456789\n"),
    ("2J", b"\x1b[2J"),
    ("1J", b"abc\x1b[1J"),
    ("5;3H", b"\x1b[5;3Hq"),
    ("H", b"\x1b[Hh"),
    ("0;0H", b"\x1b[0;0Hz"),
    ("99;99H", b"\x1b[99;99Hw"),
    ("3D", b"\r\nk\x1b[3Dm"),
    ("K", b"\x1b[2J0123456789\x1b[1;8H\x1b[K"),
    ("ESC x", b"\x1bxy"),
    ("TAB wrap", b"\x1b[2J\x1b[1;8H\t"),
    ("UTF-8", "\r\né±".encode()),
    ("private", b"\x1b[?25lOK"),
    ("ESC [ end", b"\x1b["),
    ("after end", b"Z"),
]
for label, data in cases:
    t.write(data)
    dump(label, t, area)

titles = [
    ("title", b"\x1b]0;hello\x1b\\"),
    ("again", b"\x1b]0;hi\x1b\\"),
    ("number 2", b"\x1b]2;other\x1b\\"),
    ("too long", b"\x1b]0;0123456789AB\x1b\\"),
    ("split", b"\x1b]0;sp"),
    ("split end", b"lit\x1b\\after"),
]
for label, data in titles:
    t.write(data)
    dump(label, t, bar)
dump("area", t, area)

poll = select.poll()
poll.register(t, select.POLLOUT)
print("poll", poll.poll(0) == [(t, select.POLLOUT)])

attempt("scroll_area Bitmap", lambda: terminalio.Terminal(font.bitmap, font))
attempt("status_bar int", lambda: terminalio.Terminal(grid(2, 1), font, status_bar=3))
attempt("font None", lambda: terminalio.Terminal(grid(2, 1), None))
attempt("one cell", lambda: terminalio.Terminal(grid(1, 1), font))
attempt("no font arg", lambda: terminalio.Terminal(grid(2, 1)))
small = grid(2, 1)
tiny = terminalio.Terminal(small, font)
tiny.write("abc")
dump("2x1", tiny, small)

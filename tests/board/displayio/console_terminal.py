# The console on the display: displayio.BRASSWICK_TERMINAL's three layers
# sized by supervisor.reset_terminal for a display (scale, columns, rows,
# status bar beside the sprite, the settings' scale and its bad values),
# console output appearing as tile numbers in the scroll area, and
# release_displays stopping it; only a display in a slot can be primary.
# board: lib report
import displayio
import supervisor
from report import attempt

splash = displayio.BRASSWICK_TERMINAL
scroll, sprite, status = splash[0], splash[1], splash[2]
print("display", supervisor.runtime.display, len(splash), sprite.width, sprite.tile_width)


def layout(width, height, scale=None):
    with open("/settings.toml", "w") as f:
        if scale is not None:
            f.write("BRASSWICK_TERMINAL_SCALE = %s\n" % scale)
    supervisor.reset_terminal(width, height)
    print("%dx%d scale=%s:" % (width, height, scale), splash.scale, "scroll", scroll.width, scroll.height,
          scroll.x, scroll.y, "status", status.width, status.x, status.y)


for size in ((240, 240), (720, 100), (726, 100), (20, 20), (25, 30), (18, 30), (120, 120), (1280, 48)):
    layout(*size)
for scale in (3, 0, -2, 1000, '"big"'):
    layout(240, 240, scale)
layout(240, 240)


def shown_rows():
    rows = []
    for y in range(scroll.height):
        text = "".join(chr(scroll[x, y] + 32) for x in range(scroll.width)).rstrip()
        if text:
            rows.append((y, text))
    return rows


print("shown", shown_rows())
print("hello\tthere")
print("second line")
rows = shown_rows()
displayio.release_displays()
print("printed", rows)
print("released", supervisor.runtime.display, shown_rows())
print("not shown any more")
print("after", shown_rows())


def set_display(value):
    supervisor.runtime.display = value


attempt("primary 5", lambda: set_display(5))
attempt("primary None", lambda: set_display(None))

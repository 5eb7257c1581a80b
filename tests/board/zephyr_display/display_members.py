# board.DISPLAY, the board's own display: its size and rotation, what it
# shows, the refusals of its members, pacing of manual refreshes on
# simulated time, and its release.
import board
import displayio
import supervisor
import time
import zephyr_display

d = board.DISPLAY
print(type(d).__name__, d is supervisor.runtime.display, d.width, d.height, d.rotation, d.auto_refresh)
print("console shown", d.root_group is displayio.BRASSWICK_TERMINAL)
for rotation in (90, 180, 270, -90, 450, 0):
    d.rotation = rotation
    print("rotation", rotation, "->", d.rotation, d.width, d.height)

g = displayio.Group()
d.root_group = g
print("root is g", d.root_group is g)
d.root_group = None
print("root", d.root_group)
outer = displayio.Group()
outer.append(g)


def attempt(label, f):
    try:
        f()
    except Exception as e:
        print(label, type(e).__name__, e)


attempt("in a group", lambda: setattr(d, "root_group", g))
attempt("rotation 45", lambda: setattr(d, "rotation", 45))
attempt("not a group", lambda: setattr(d, "root_group", 5))
attempt("brightness 1.5", lambda: setattr(d, "brightness", 1.5))
attempt("brightness 0.5", lambda: setattr(d, "brightness", 0.5))
attempt("brightness", lambda: d.brightness)
attempt("show", lambda: d.show(g))
attempt("constructor", zephyr_display.Display)
attempt("target 0", lambda: d.refresh(target_frames_per_second=0))
attempt("target -5", lambda: d.refresh(target_frames_per_second=-5))
attempt("positional", lambda: d.refresh(30))

# With auto-refresh on, a refresh is immediate; the first manual one after
# switching it off is not paced; a paced call that comes later than one
# target period after the previous paced call draws nothing (so does the
# first paced call, which has none before it).
print("auto", d.refresh(target_frames_per_second=30))
d.auto_refresh = False
print("first manual", d.refresh(target_frames_per_second=30))
print("first paced call", d.refresh(target_frames_per_second=30))
print("next paced call at once", d.refresh(target_frames_per_second=30))
time.sleep(0.05)
print("paced 50 ms later", d.refresh(target_frames_per_second=30))
print("minimum 0 is no limit", d.refresh(minimum_frames_per_second=0))
time.sleep(0.2)
attempt("too slow", lambda: d.refresh(target_frames_per_second=30, minimum_frames_per_second=10))
d.auto_refresh = 1
print("auto again", d.auto_refresh)

displayio.release_displays()
print("released", supervisor.runtime.display, type(board.DISPLAY).__name__)
attempt("released width", lambda: board.DISPLAY.width)

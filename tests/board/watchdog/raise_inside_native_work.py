# RAISE mode reaches a program held inside one native call: the call's work
# takes simulated time, so the timeout ends a backtracking match, a sort of
# long strings that differ in their last character, a substring search and
# a long-integer power that would each run for minutes.
import displayio
import microcontroller
import re
from watchdog import WatchDogMode, WatchDogTimeout

displayio.release_displays()
wd = microcontroller.watchdog
wd.timeout = 0.05
s = "x" * 100_000
t = s[:-1] + "y"
cases = (
    ("match", lambda: re.match("(a|aa)*c", "a" * 60)),
    ("sort", lambda: sorted([s, t] * 12_000, reverse=True)),
    ("find", lambda: (s * 4).find(t)),
    ("power", lambda: 7 ** 10_000_000),
)
for name, work in cases:
    wd.mode = WatchDogMode.RAISE
    try:
        work()
        print(name, "ended before the timeout")
    except WatchDogTimeout as e:
        print(name, repr(e), wd.mode)

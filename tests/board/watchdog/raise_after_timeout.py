# RAISE mode: WatchDogTimeout comes after the timeout in simulated time, each
# feed restarts the full timeout, and the mode reads None afterwards.  The
# timeout and mode checks, and a timeout change while running.
import displayio
import microcontroller
import time
import watchdog
from watchdog import WatchDogMode, WatchDogTimeout

# The console's display refresh takes simulated time; the timing here is the
# watchdog's alone.
displayio.release_displays()

wd = microcontroller.watchdog
print(type(wd).__name__, wd.mode, wd.timeout, WatchDogMode.RAISE, WatchDogMode.RESET)
print(issubclass(WatchDogTimeout, Exception), watchdog.WatchDogMode is WatchDogMode)
wd.feed()  # stopped: nothing happens
for label, f in (("RAISE with timeout 0", lambda: setattr(wd, "mode", WatchDogMode.RAISE)),
                 ("timeout 0.0005", lambda: setattr(wd, "timeout", 0.0005)),
                 ("timeout nan", lambda: setattr(wd, "timeout", float("nan"))),
                 ("timeout 4294968", lambda: setattr(wd, "timeout", 4294968)),
                 ("timeout str", lambda: setattr(wd, "timeout", "1")),
                 ("mode 1", lambda: setattr(wd, "mode", 1)),
                 ("no constructor", lambda: type(wd)())):
    try:
        f()
    except Exception as e:
        print(label, type(e).__name__, e)
wd.timeout = 0.001
print("stopped, timeout stored:", wd.timeout, wd.mode)


def wait_for_timeout():
    start = time.monotonic_ns()
    try:
        while True:
            pass
    except WatchDogTimeout as e:
        print("WatchDogTimeout after ms:", (time.monotonic_ns() - start) // 10000000 * 10, repr(e), wd.mode)


wd.timeout = 0.05
wd.mode = WatchDogMode.RAISE
wait_for_timeout()

wd.mode = WatchDogMode.RAISE
start = time.monotonic_ns()
for i in range(10):
    time.sleep(0.03)
    wd.feed()
print("fed for ms:", (time.monotonic_ns() - start) // 10000000 * 10, wd.mode)
wait_for_timeout()

wd.mode = WatchDogMode.RAISE
wd.timeout = 0.2
wait_for_timeout()
wd.mode = WatchDogMode.RAISE
wd.mode = None
time.sleep(1)
print("stopped before it expired:", wd.mode)

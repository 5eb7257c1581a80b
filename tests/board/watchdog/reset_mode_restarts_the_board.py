# RESET mode: an unfed watchdog resets the board, which starts again with
# the watchdog's reset reason and the watchdog stopped; the program's own
# reset after it is a software reset again.
# board: args --port-resets=7
import microcontroller
import time
from watchdog import WatchDogMode

wd = microcontroller.watchdog
print("reset reason:", microcontroller.cpu.reset_reason, wd.mode)
if microcontroller.cpu.reset_reason == microcontroller.ResetReason.POWER_ON:
    wd.timeout = 2
    wd.mode = WatchDogMode.RESET
    start = time.monotonic()
    for i in range(3):
        time.sleep(1)
        wd.feed()
    print("fed for", int(time.monotonic() - start), "s; now waiting")
    time.sleep(10)
    print("never printed")
elif microcontroller.cpu.reset_reason == microcontroller.ResetReason.WATCHDOG:
    microcontroller.reset()

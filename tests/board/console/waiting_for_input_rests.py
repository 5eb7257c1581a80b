# A board waiting for its console rests: simulated time stands still until
# the line arrives, however long the host takes to send it, while the
# display's automatic refresh keeps the supervisor's tick.
# board: send-after "name? " "board\r"
# board: send-after "again? " "\r"
import time

import board

before = time.monotonic()
line = input("name? ")
waited = time.monotonic() - before
print("read", repr(line), "in under a simulated second:", waited < 1.0)
print("auto refresh holds the tick:", board.DISPLAY.auto_refresh)
before = time.monotonic()
input("again? ")
print("second wait under a simulated second:", time.monotonic() - before < 1.0)

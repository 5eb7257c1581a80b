# Reads with the longest time-out give way to Ctrl-C long before it ends.
# The board keeps to the host's clock here (-rt), so a Ctrl-C sent once a
# read has started arrives well inside the 100 s the read would wait.
# board: args -rt
# board: send-after "read\r\n" "\x03"
# board: send-after "readline\r\n" "\x03"
import time

import board

u = board.UART()
u.timeout = 100
for name, read in (("read", lambda: u.read(1)), ("readline", u.readline)):
    start = time.monotonic()
    try:
        print(name)
        print("returned", read())
    except KeyboardInterrupt:
        print("interrupted within the time-out", time.monotonic() - start < 100)

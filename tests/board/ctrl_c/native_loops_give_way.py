# Native work whose length the program chooses gives way to Ctrl-C: each
# case below would run or wait for ever, and KeyboardInterrupt ends it.
# board: send-after "backtracking\r\n" "\x03"
# board: send-after "power\r\n" "\x03"
# board: send-after "parsing decimal text\r\n" "\x03"
# board: send-after "uart read\r\n" "\x03"
# board: send-after "draining an iterator\r\n" "\x03"
import re

import board


def attempt(name, call):
    print(name)
    try:
        call()
        print("ended")
    except KeyboardInterrupt:
        print("interrupted")


attempt("backtracking", lambda: re.compile("(a|aa)+$").match("a" * 200 + "b"))
attempt("power", lambda: 7 ** (2**23))
attempt("parsing decimal text", lambda: int("9" * 150000))
uart = board.UART()
attempt("uart read", lambda: uart.read(1))  # no time-out by default
# Native code stepping a native iterator: over four billion steps.
attempt("draining an iterator", lambda: max(range(-(2**31), 2**31 - 1)))

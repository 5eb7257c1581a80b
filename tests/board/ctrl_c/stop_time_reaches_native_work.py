# board: args -stop_at=6
# board: cpu 40
# The stop time ends a board held inside one native call (a backtracking
# match that would run for hours): the call's turns take simulated time.
import displayio
import re

displayio.release_displays()
print("go")
re.match("(a|aa)*c", "a" * 60)
print("never")

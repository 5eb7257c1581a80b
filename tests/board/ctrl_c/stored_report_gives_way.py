# The text of the exception that ended the program is kept after its
# report (for supervisor.get_previous_traceback()), which runs str() of its
# argument again: Ctrl-C stops such code that never returns there too, and
# the board goes on.
# board: send-after "in __str__ again\r\n" "\x03"
class Once:
    calls = 0

    def __str__(self):
        Once.calls += 1
        if Once.calls == 1:
            return "first"
        print("in __str__ again")
        while True:
            pass


raise ValueError(Once())

# The report of an exception that ended a program or a REPL entry runs the
# program's code (str() of an argument): Ctrl-C stops code there that never
# returns, the report ends with the interrupt, and the board goes on.  A
# Ctrl-C that stops print(e) in a handler makes the report print e's
# message again; a second Ctrl-C stops that too.  The text of sys.exit's
# value stops the same way, and the REPL still exits as asked.
# board: args --port-resets=4
# board: send-after "in __str__\r\n" "\x03"
# board: send-after "Use CTRL-D to reload.\r\n" "\r"
# board: send-after ">>> " "raise ValueError(Forever())\r"
# board: send-after "in __str__\r\n" "\x03"
# board: send-after ">>> " "handled()\r"
# board: send-after "in __str__\r\n" "\x03"
# board: send-after "in __str__\r\n" "\x03"
# board: send-after ">>> " "print('the REPL goes on')\r"
# board: send-after ">>> " "import sys; sys.exit(Forever())\r"
# board: send-after "in __str__\r\n" "\x03"
# board: send-after "in __str__\r\n" "\x03"
from forever import Forever

print("code.py")
raise ValueError(Forever())
# board: file /forever.py
class Forever:
    def __str__(self):
        print("in __str__")
        while True:
            pass
# board: file /repl.py
from forever import Forever


def handled():
    try:
        raise ValueError(Forever())
    except ValueError as e:
        print(e)

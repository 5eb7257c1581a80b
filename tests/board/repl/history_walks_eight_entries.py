# Up recalls older lines, at most eight; a ninth Up does nothing; Down
# walks back to newer ones and past the newest to an empty line.
# board: args --port-resets=4
# board: send-after "Use CTRL-D to reload.\r\n" "\r"
# board: send-after ">>> " "1\r"
# board: send-after ">>> " "2\r"
# board: send-after ">>> " "3\r"
# board: send-after ">>> " "4\r"
# board: send-after ">>> " "5\r"
# board: send-after ">>> " "6\r"
# board: send-after ">>> " "7\r"
# board: send-after ">>> " "8\r"
# board: send-after ">>> " "9\r"
# board: send-after ">>> " "\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\r"
# board: send-after ">>> " "\x1b[A\x1b[A\x1b[B\r"
# board: send-after ">>> " "\x1b[A\x1b[B\x1b[B\x04"
print("run")

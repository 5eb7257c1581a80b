# Ctrl-E at an empty prompt starts paste mode: every line is taken as it
# stands (no indentation added) and Ctrl-D runs the whole text; Ctrl-C
# abandons it.
# board: args --port-resets=4
# board: send-after "Use CTRL-D to reload.\r\n" "\r"
# board: send-after ">>> " "\x05"
# board: send-after "=== " "def f():\r    return 5\r\rprint(f())\r\x04"
# board: send-after ">>> " "\x05"
# board: send-after "=== " "print('no')\x03"
# board: send-after ">>> " "\x04"
print("run")

# A line ending in ':' starts the next line indented four spaces more; the
# next line keeps the indentation; Backspace right after an automatic
# indentation removes four spaces; a blank line ends the statement.
# board: args --port-resets=4
# board: send-after "Use CTRL-D to reload.\r\n" "\r"
# board: send-after ">>> " "for i in range(2):\r"
# board: send-after "...     " "if i:\r"
# board: send-after "...         " "print('a', i)\r"
# board: send-after "...         " "\bprint('b', i)\r"
# board: send-after "...     " "\b\r"
# board: send-after ">>> " "\x04"
print("run")

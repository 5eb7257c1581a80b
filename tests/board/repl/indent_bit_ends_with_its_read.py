# The automatic indentation is "just added" only until the next byte of the
# read that added it: a read that starts after a blank continuation line
# (which got indentation and was ended by Enter at once) treats Space as
# text, so Space no longer cuts the previous line, and Home and Up then
# move within the line being typed instead of running back without end.
# board: args --port-resets=4
# board: send-after "Use CTRL-D to reload.\r\n" "\r"
# board: send-after ">>> " "if 1:\r"
# board: send-after "...     " "\r"
# board: send-after "...     " "\r"
# board: send-after "... " " \x1b[H\x01\x1b[Apass\r"
# board: send-after "...     " "\b\r"
# board: send-after ">>> " "print('still here')\r"
# board: send-after ">>> " "\x04"
print("run")

# Any key but Ctrl-D in the wait loop goes to the REPL.  Ctrl-C is such a
# key here: with no program running it is an ordinary byte.
# board: args --port-resets=3
# board: send-after "Use CTRL-D to reload.\r\n" "\x03"
# board: send-after ">>> " "\x04"
print("run")

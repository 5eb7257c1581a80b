# Any key but Ctrl-D in the wait loop goes to the REPL; the process ends
# there until the console's REPL exists.  Ctrl-C is such a key here: with no
# program running it is an ordinary byte.
# board: args --port-resets=0
# board: send-after "Use CTRL-D to reload.\r\n" "\x03"
print("run")

# Any other key in the wait loop goes to the REPL; the process ends there
# until the console's REPL exists.
# board: args --port-resets=0
# board: send-after "Use CTRL-D to reload.\r\n" "x"
print("run")

# A key in the wait loop enters the friendly REPL: banner and prompt; typed
# text is echoed, an expression's value printed, Backspace edits the line,
# an error is reported and the REPL goes on, Ctrl-C abandons the line, and
# Ctrl-D at an empty prompt soft-reboots into the program.
# board: args --port-resets=4
# board: send-after "Use CTRL-D to reload.\r\n" "\r"
# board: send-after ">>> " "1+2\r"
# board: send-after ">>> " "7*x\b6\r"
# board: send-after ">>> " "undefined_name\r"
# board: send-after ">>> " "abc\x03"
# board: send-after ">>> " "\x04"
print("run")

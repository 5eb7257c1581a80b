# After the run the wait loop offers the REPL; Ctrl-D runs the program
# again after a soft reboot (the third port reset then ends the process).
# board: args --port-resets=3
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
print("run")

# SystemExit in the REPL ends it like Ctrl-D (a soft reboot); its string
# value is printed.
# board: args --port-resets=6
# board: send-after "Use CTRL-D to reload.\r\n" "\r"
# board: send-after ">>> " "raise SystemExit('bye')\r"
# board: send-after "Use CTRL-D to reload.\r\n" "\r"
# board: send-after ">>> " "import sys; sys.exit()\r"
print("run")

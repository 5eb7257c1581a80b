# Ctrl-A enters the raw REPL: each command ends with Ctrl-D and is answered
# with "OK", its output, 0x04, its error output, 0x04 and ">"; Ctrl-B goes
# back to the friendly REPL; an empty command soft-reboots, and in raw mode
# the board comes back to the raw REPL without running the program.
# board: args --port-resets=7
# board: send-after "Use CTRL-D to reload.\r\n" "\r"
# board: send-after ">>> " "\x01"
# board: send-after ">" "print(1)\x04"
# board: send-after "\x04>" "1/0\x04"
# board: send-after "\x04>" "raise SystemExit(3)\x04"
# board: send-after "raw REPL; CTRL-B to exit\r\n>" "\x05B\x01"
# board: send-after "R\x00" "\x04"
# board: send-after "raw REPL; CTRL-B to exit\r\n>" "\x02"
# board: send-after ">>> " "\x04"
print("run")

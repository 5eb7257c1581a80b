# The status bar as the terminal's title: the file while it runs, the line,
# file and type of the error that ended it, "REPL" in the friendly REPL and
# "Done" after it; nothing while boot.py's output is captured nor inside the
# raw REPL's protocol, and none of it in /boot_out.txt.
# board: keep-title
# board: args --port-resets=6
# board: send-after "Use CTRL-D to reload.\r\n" "\r"
# board: send-after ">>> " "\x01"
# board: send-after "raw REPL; CTRL-B to exit\r\n>" "print(2)\x04"
# board: send-after "\x04>" "\x02"
# board: send-after ">>> " "\x04"
# board: show-file /boot_out.txt
print("main")
x = 1
1 / 0
# board: file /boot.py
print("boot")

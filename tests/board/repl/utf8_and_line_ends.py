# A two-byte character is echoed once complete and one Backspace removes
# both bytes; a CR LF pair ends one line only; a stray continuation byte is a
# character of its own.
# board: args --port-resets=4
# board: send-after "Use CTRL-D to reload.\r\n" "\r"
# board: send-after ">>> " "s='\xc3\xa9'\r\n"
# board: send-after ">>> " "len(s), len(s.encode())\r\n"
# board: send-after ">>> " "'a\xc3\xa9\x08'\r"
# board: send-after ">>> " "b'\x80'\x08\x08'\r"
# board: send-after ">>> " "\x04"
print("run")

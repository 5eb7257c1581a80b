# Ctrl-C discards what was typed before it and still waits in the queue: the
# wait loop after the interrupted run finds no key and shows its text; a key
# then enters the REPL.
# board: args --port-resets=3
# board: send-after "looping\r\n" "abc\x03"
# board: send-after "Use CTRL-D to reload.\r\n" "x"
# board: send-after ">>> " "\x04"
print("looping")
while True:
    pass

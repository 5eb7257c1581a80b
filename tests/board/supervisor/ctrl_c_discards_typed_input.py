# Ctrl-C discards what was typed before it and still waits in the queue: the
# wait loop after the interrupted run finds no key and shows its text.
# board: args -stop_at=20
# board: send-after "looping\r\n" "abc\x03"
print("looping")
while True:
    pass

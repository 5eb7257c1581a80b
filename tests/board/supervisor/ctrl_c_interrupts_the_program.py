# Ctrl-C on the console while the program loops raises KeyboardInterrupt.
# board: send-after "looping\r\n" "\x03"
print("looping")
while True:
    pass

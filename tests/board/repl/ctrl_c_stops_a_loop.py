# repl.py runs before the REPL, in its interpreter; Ctrl-C while a REPL
# entry runs raises KeyboardInterrupt in it, and the REPL prints the
# traceback and prompts again.
# board: args --port-resets=4
# board: send-after "Use CTRL-D to reload.\r\n" "\r"
# board: send-after ">>> " "spin()\r"
# board: send-after "looping\r\n" "\x03"
# board: send-after ">>> " "\x04"
print("run")
# board: file /repl.py
print("repl.py here")
def spin():
    print("looping")
    while True:
        pass

# Tab completion runs the program's code (a property's getter, found while
# the names of `a.` are probed): Ctrl-C stops a getter that never returns,
# drops the line as Ctrl-C does in the line editor, and the REPL goes on.
# board: args --port-resets=4
# board: send-after "Use CTRL-D to reload.\r\n" "\r"
# board: send-after ">>> " "a.\t"
# board: send-after "in the getter\r\n" "\x03"
# board: send-after ">>> " "print('after', a.count)\r"
# board: send-after ">>> " "\x04"
print("run")
# board: file /repl.py
class A:
    count = 0

    @property
    def forever(self):
        A.count += 1
        print("in the getter")
        while True:
            pass


a = A()

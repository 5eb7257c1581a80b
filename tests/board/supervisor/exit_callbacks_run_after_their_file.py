# board: delete /code.py
# board: args --port-resets=4
# board: send-after "Use CTRL-D to reload.\r\n" "\r"
# board: send-after ">>> " "import atexit; atexit.register(print, 'from the prompt')\r"
# board: send-after ">>> " "\x04"
# board: file /code.py.txt
# Exit callbacks run straight after the file that registered them: those of
# code.py.txt before the warning about its two extensions, those of repl.py
# before the REPL's prompt (and once only), those registered at the prompt
# when the REPL is left.
import atexit

atexit.register(print, "exit callback of code.py.txt")
print("from code.py.txt")
# board: file /repl.py
import atexit

atexit.register(print, "exit callback of repl.py")
print("from repl.py")

# With one port reset allowed, the process ends when the boot.py interpreter
# is cleaned up: boot.py runs, code.py does not.
# board: args --port-resets=1
# board: stderr-has "posix: exiting after 1 port resets"
print("code.py must not run")
# board: file /boot.py
print("boot.py ran")

# The port-reset count restored from the retained-memory file counts towards
# the limit: with one reset already counted, two allowed end the process at
# the boot.py interpreter's clean-up, before code.py.
# board: retained 0 1
# board: stderr-has "posix: exiting after 2 port resets"
print("code.py must not run")

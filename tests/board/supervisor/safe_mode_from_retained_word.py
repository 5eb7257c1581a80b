# A saved word holding safe-mode reason 7 (NLR jump failed) starts the board
# in safe mode: boot.py and code.py do not run and the wait text explains the
# reason.  The start spends the reason in the retained file too (the tag
# stays), so the next start with the file is a normal one.
# Port resets: start-up, the boot.py interpreter's clean-up, and the wait
# loop's in safe mode, which ends the process.
# board: retained 0xAD0007AF 0
# board: show-retained
# board: stderr-has "posix: exiting after 2 port resets"
print("code.py must not run")
# board: file /boot.py
print("boot.py must not run")

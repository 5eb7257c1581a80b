# A retained-memory file of only 4 bytes restores the saved word (safe-mode
# reason 13, stack overflow) and a reset count of 0.
# board: retained-bytes AF0D00AD
print("code.py must not run")

# os.urandom draws from the board's entropy source, which the platform's
# --seed option makes repeatable: two starts with one seed give the same
# bytes, and successive calls differ.
# board: args --seed=2026
# board: runs 2
import os

a = os.urandom(8)
b = os.urandom(8)
print(len(a), a.hex(), b.hex(), a != b)

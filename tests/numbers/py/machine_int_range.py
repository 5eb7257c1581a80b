# Ints taken as 32-bit machine ints accept the whole range, -2**31 included.
import random

lo, hi = -2**31, 2**31 - 1
for _ in range(20):
    assert lo <= random.randint(lo, hi) <= hi
print(random.randint(lo, lo), random.randint(hi, hi), random.randrange(lo, lo + 1))
print(list(range(lo, lo + 3)), list(range(hi, hi - 2, -1)))

# A MemoryError states the size that was asked for, even beyond 32 bits.
from collections import deque

for text, fn in [
    ('deque((), 2**30)', lambda: deque((), 2**30)),
    ('bytearray(2**31 - 1)', lambda: bytearray(2**31 - 1)),
    ('[None] * 2**30', lambda: [None] * 2**30),
]:
    try:
        fn()
        print(text, 'fits')
    except MemoryError as e:
        print(text, e)

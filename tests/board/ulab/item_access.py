# Reading and writing single items: each dtype's cast of the stored number,
# negative and two-axis indexes, and errors; a loop of item reads and
# writes allocates nothing.
import gc
from ulab import numpy as np

for dtype in (np.uint8, np.int8, np.uint16, np.int16, np.float, np.bool):
    a = np.zeros(3, dtype=dtype)
    stored = []
    for value in (300, -1, 70000, 2.75, -2.5, 16777217, True, False):
        a[-1] = value
        stored.append(a[2])
    print(dtype, stored)

m = np.zeros((2, 3))
m[1, -1] = 5.5
m[0][1] = 2
print(m[1, 2], m[-2, 1], m[1, 2] == m[1][2])

for index in (3, -4, (0, 3), (2, 0)):
    for target in (np.zeros(3), m):
        try:
            target[index] = 1
        except IndexError as e:
            print("IndexError", e)
try:
    np.frombuffer(b"\x01\x02", dtype=np.uint8)[0] = 5
except ValueError as e:
    print("ValueError", e)


def loop(a, n):
    for j in range(n):
        a[j] = a[j] * 0.5 + 1


def allocated(a, n):
    gc.collect()
    free = gc.mem_free()
    loop(a, n)
    return free - gc.mem_free()


a = np.ones(1000)
loop(a, 1000)
# The call itself may allocate; the items add nothing to it.
print("items allocate:", allocated(a, 1000) - allocated(a, 1))
print(a[0], a[999])

# An object shrunk by more items than the spare count beside its length
# holds, then grown in each way: a memoryview made before the shrink still
# reaches the whole old storage, so growth must keep that storage whole.
# Writes through the view past the new length stay in that storage, never
# in objects made after the growth.
import gc

from growth_forms import GROWTHS, KINDS

N = (1 << 24) + (1 << 22)

for kind, make, data_of in KINDS:
    for name, grow in GROWTHS:
        gc.collect()
        a = data_of(N)
        view = memoryview(a)
        a[2:] = data_of(0)
        data = data_of(1 << 24)
        data[-1] = 9
        grow(a, data)
        data = None
        others = []
        try:
            while True:
                others.append(bytearray(1 << 20))
        except MemoryError:
            pass
        for i in range(len(a), N, 1024):
            view[i] = 7
        hit = sum(o.count(b"\x07") for o in others)
        others = None
        print(kind, name, len(a), list(a[:2]), list(a[-2:]), "bytes in other objects:", hit)
        a = view = None

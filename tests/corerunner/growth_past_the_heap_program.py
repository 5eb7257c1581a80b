# Growing an array or a bytearray past what the heap holds: an object of
# 9 MB grown by itself (twice that is more than the whole 16 MiB heap)
# raises MemoryError in every way of growth and is left as it was.
import gc

from growth_forms import GROWTHS, KINDS

for kind, make, _ in KINDS:
    for name, grow in GROWTHS:
        gc.collect()
        a = make()
        a *= 2_250_000 if kind == "array h" else 4_500_000
        n = len(a)
        try:
            grow(a, a)
            print(kind, name, "grew to", len(a))
        except MemoryError:
            a[-1] = 3
            print(kind, name, "MemoryError", len(a) - n, list(a[:2]), list(a[-3:]))
        a = None

# Growing an array or a bytearray by 16 Mi items or more at once (past
# what the spare count beside the length can hold): every way of growth
# fits, with the items where they belong (growth_past_the_heap_program.py
# has those that cannot).
import gc

from growth_forms import GROWTHS, KINDS

BIG = 1 << 24

for kind, make, data_of in KINDS:
    for name, grow in GROWTHS:
        gc.collect()
        data = data_of(BIG)
        data[0] = 7
        data[-1] = 9
        a = make()
        grow(a, data)
        data = None
        a.append(5)
        print(kind, name, len(a), list(a[:3]), list(a[-3:]))
        a = None


# Growing an array or a bytearray by 16 Mi items or more at once (past
# what the spare count beside the length can hold): every way of growth
# either fits, with the items where they belong, or raises MemoryError and
# leaves the object as it was.
import array
import gc

BIG = 1 << 24


def grow_extend(a, data):
    a.extend(data)


def grow_iadd(a, data):
    a += data


def grow_slice(a, data):
    a[1:1] = data


def grow_repeat(a, data):
    a *= len(data) // len(a) + 1


GROWTHS = (("extend", grow_extend), ("+=", grow_iadd), ("slice", grow_slice), ("*=", grow_repeat))
KINDS = (
    ("bytearray", 1, lambda: bytearray(b"ab"), lambda n: bytearray(n)),
    ("array b", 1, lambda: array.array("b", [1, 2]), lambda n: array.array("b", bytes(n))),
    ("array h", 2, lambda: array.array("h", [1, 2]), lambda n: array.array("h", bytes(2 * n))),
)

# Too much for the heap: an object of 67.5 MB grown by itself (twice that
# is more than the whole 128 MiB heap) raises MemoryError and is left as it
# was.  First, while the heap is whole.
for kind, size, make, _ in KINDS:
    for name, grow in GROWTHS:
        gc.collect()
        a = make()
        a *= 33_750_000 // size
        n = len(a)
        try:
            grow(a, a)
            print(kind, name, "grew to", len(a))
        except MemoryError:
            a.append(3)
            print(kind, name, "MemoryError", len(a) - n, list(a[:2]), list(a[-3:]))
        a = None

for kind, _, make, data_of in KINDS:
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


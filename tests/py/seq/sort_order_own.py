# Sorting: how often keys and comparison hooks run, the order of keys that
# compare equal or unordered (NaN), and stepped slices of a long list.

calls = []


def counting(f):
    def key(x):
        calls.append(x)
        return f(x)
    return key


data = [(i * 7919) % 61 for i in range(40)]
for f in (lambda x: x, lambda x: x * 0.5, lambda x: str(x), lambda x: (x % 5, x), lambda x: (x % 3, str(x))):
    for rev in (False, True):
        calls.clear()
        out = sorted(data, key=counting(f), reverse=rev)
        print(len(calls), calls[:8], out[:8])


class Hooked:
    eqs = 0
    lts = 0
    gts = 0

    def __init__(self, v):
        self.v = v

    def __eq__(self, other):
        Hooked.eqs += 1
        return self.v == other.v

    def __lt__(self, other):
        Hooked.lts += 1
        return self.v < other.v

    def __gt__(self, other):
        Hooked.gts += 1
        return self.v > other.v

    def __repr__(self):
        return "H%d" % self.v


objs = [(i % 3, Hooked(i % 4), i) for i in range(12)]
print(sorted(objs), Hooked.eqs, Hooked.lts, Hooked.gts)
print(sorted(o[1] for o in objs), Hooked.eqs, Hooked.lts, Hooked.gts)
nan = float("nan")
for items in ([3.0, nan, 1.0, 2.0, nan, 0.5], [(1, nan), (1, 2.0), (0, nan), (1, 1.0)], [nan, 2.0, 1.0]):
    print(sorted(items), sorted(items, reverse=True))
# Equal keys: the order the sort leaves them in.
print(sorted(range(30), key=lambda x: x % 4), sorted(range(30), key=lambda x: (x % 3,), reverse=True))
print(sorted(["b" + str(i % 3) for i in range(9)], key=lambda s: s[0]))

big = list(range(1000))
for step in (3, -7, 250, -1):
    s = big[::step]
    print(step, len(s), s[:3], s[-2:], s == [big[i] for i in range(*slice(None, None, step).indices(1000))])

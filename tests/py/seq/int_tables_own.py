# Sets and dicts of small ints built and grown: the slot every key lands in
# (the iteration order) through each growth step, removals and reuse of
# deleted slots, keys of other kinds among the ints (equal keys of other
# types, floats, strings, user keys, int subclasses), the __hash__ and __eq__
# calls made.  The order and the call counts are this system's own.


def digest(xs):
    # A position-weighted sum: equal only for the same items in the same
    # order (of ints, or of the keys and values of dict items).
    total = 0
    for i, x in enumerate(xs):
        h = hash(x[0]) * 7 + hash(x[1]) if isinstance(x, tuple) else hash(x)
        total = (total * 31 + (i + 1) * h) % 1000000007
    return total


# Growth one step at a time, from every kind of source, for every size up to
# past the small steps.
sources = {
    "range": lambda n: list(range(n)),
    "down": lambda n: list(range(n, 0, -1)),
    "tuple": lambda n: tuple(range(0, 3 * n, 3)),
    "spread": lambda n: [i * 17 % 101 for i in range(n)],
    "negative": lambda n: [-i for i in range(n)],
    "edges": lambda n: [2**30 - 1 - i if i % 2 else -(2**30) + i for i in range(n)],
    "repeats": lambda n: [i // 3 for i in range(n)],
}
for name, make in sources.items():
    sets = []
    dicts = []
    for n in range(0, 75):
        src = make(n)
        sets.append(digest(set(src)))
        sets.append(digest(frozenset(src)))
        dicts.append(digest(dict((k, i) for i, k in enumerate(src)).items()))
        dicts.append(digest(dict([(k, i) for i, k in enumerate(src)])))
    print(name, digest(sets), digest(dicts))
print(list(set(range(50))), list(set(range(60, 0, -1))))
print(list(dict([(i * 7, i) for i in range(30)])))
print(list(set([x * 59 for x in range(12)])), list(set([x * 12 for x in range(12)])))

# Grown by add and store one at a time, with removals in between (deleted
# slots are reused by later adds, and vanish at the next growth).
s = set()
d = {}
for i in range(120):
    s.add(i * 5 % 37)
    d[i * 5 % 37 + i] = i
    if i % 5 == 4:
        s.discard(i % 23)
        d.pop(i - 2, None)
    if i % 17 == 16:
        print(i, list(s), list(d))
s = set(range(20))
for i in range(0, 20, 2):
    s.remove(i)
s.update(range(40, 20, -1))
print(list(s))
s ^= set(range(10, 30))
print(list(s))
print(list(set(range(10)) | set(range(5, 15))), list(set(range(30)) & set(range(10, 50, 3))))

# Equal keys of other types keep the first key and the last value.
for keys in ([1, 1.0, True], [True, 1, 1.0], [1.0, 1, True], [0, 0.0, False, 2, 2.0], [3, 2, 1.0, 1, 0, True]):
    print(keys, list(set(keys)), list(dict((k, repr(k)) for k in keys).items()),
          list(dict([(k, repr(k)) for k in keys]).items()))
# (No tuples: their hash depends on the build.)
mixed = [1.5, "name", 3, "len", 4.0, "built" + str(7), 5, None, 2**40, -2.5, b"by", 6, 3.0, 7]
for n in range(len(mixed) + 1):
    print(list(set(mixed[:n] + list(range(12)))), list(dict.fromkeys(list(range(12)) + mixed[:n])))
print(list(set(list(range(11)) + [4.0])), list(set([4.0] + list(range(11)))))

# User keys whose hashes are small ints, among ints: each comparison with them
# runs their __eq__, also while a table grows.
calls = {"hash": 0, "eq": 0}


class Key:
    # Equal to a Key of its number and to the number itself.
    def __init__(self, n, h):
        self.n, self.h = n, h

    def __repr__(self):
        return "K%d" % self.n

    def __eq__(self, other):
        calls["eq"] += 1
        return other == self.n or isinstance(other, Key) and self.n == other.n

    def __hash__(self):
        calls["hash"] += 1
        return self.h


for spot in (0, 5, 11, 30):
    calls["hash"] = calls["eq"] = 0
    src = list(range(40))
    src.insert(spot, Key(spot + 100, spot))
    src.insert(spot // 2, Key(spot, spot + 1))
    s = set(src)
    print(spot, list(s), calls)
    calls["hash"] = calls["eq"] = 0
    d = dict([(k, 1) for k in src])
    d.update((k, 2) for k in range(35, 45))
    print(spot, list(d.items()), calls)


# int subclasses: never small ints, with and without their own hooks.
class Plain(int):
    pass


class Hooked(int):
    def __hash__(self):
        calls["hash"] += 1
        return int(self) % 7

    def __eq__(self, other):
        calls["eq"] += 1
        return int(self) == other


for cls in (Plain, Hooked):
    calls["hash"] = calls["eq"] = 0
    src = [cls(3), 1, 2, cls(9), 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]
    print(cls.__name__, list(set(src)), list(dict([(k, type(k).__name__) for k in src]).items()), calls)


# Subclasses of the sources and the containers built.
class L(list):
    def __iter__(self):
        for i in range(len(self)):
            yield self[i] * 2


class P(list):
    pass


class T(tuple):
    pass


class S(set):
    pass


class D(dict):
    pass


src = list(range(30, 0, -2))
print(list(set(L(src))), list(S(src)), type(S(src)).__name__, list(frozenset(src)))
print(list(D([(i, i) for i in src])), list(dict([T((i, -i)) for i in src]).items())[:5])
print(list(dict([[i, i] for i in src])), list(dict(P([(i, 0) for i in src]))), list(set(P(src))))


# Elements whose __hash__ changes the list being read.
class Grow:
    def __init__(self, src, n, make):
        self.src = src
        self.n = n
        self.make = make

    def __hash__(self):
        if len(self.src) < 40:
            self.src.extend(self.make(i) for i in range(len(self.src) + 50, len(self.src) + 55))
        return self.n

    def __repr__(self):
        return "G%d" % self.n


src = list(range(10))
src.insert(4, Grow(src, 4, int))
print(list(set(src)), len(src))
pairs = [(i, i) for i in range(10)]
pairs.insert(5, (Grow(pairs, 3, lambda i: (i, -i)), "g"))
d = dict(pairs)
print(len(d), len(pairs), [(k, v) for k, v in d.items() if not isinstance(k, Grow)])

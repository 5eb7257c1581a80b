# sum, list(), set() and set algebra over lists and tuples read in place:
# items added or replaced while they are read, subclasses with their own
# iteration, hook counts (a rehash asks __hash__ again) and the errors.


class Grow:
    def __init__(self, target, n):
        self.target = target
        self.n = n

    def __radd__(self, other):
        if self.n > 0:
            self.target.append(Grow(self.target, self.n - 1))
            self.target[0] = 100
        return other + 1


class MyList(list):
    def __iter__(self):
        return iter([7, 8])


class MyTuple(tuple):
    def __iter__(self):
        return iter(["t"])


data = [1, 2, 3]
data.append(Grow(data, 3))
print(sum(data), len(data), data[0])
print(sum((1, 2, 3)), sum([], 10), sum((), 2.5), sum([[1], [2]], []), sum([0.5, 1, 2]))
print(sum(MyList([1, 2])), list(MyList([1, 2])), sorted(set(MyList([1, 2]))), list(MyTuple((1,))))
print(list((1, 2)), list([3, [4]]), sorted(set([3, 1, 3])), sorted(set((2, 2, 5))), tuple([1, 2]))
print(sorted({1, 2} | set([2, 3])), sorted({1, 2}.union((6,))), sorted({1, 2, 3}.intersection([2, 3, 4])))
print(sorted({1, 2, 3}.difference((1,))), sorted({1, 2}.symmetric_difference([2, 9])), {1}.isdisjoint([2, 3]))
s = {1, 2}
s.update([3, 4], (5,), MyList([1]))
print(sorted(s))


class Hash:
    calls = 0

    def __init__(self, v, victim=None):
        self.v = v
        self.victim = victim

    def __hash__(self):
        Hash.calls += 1
        if self.victim is not None:
            self.victim.append(len(self.victim))
            self.victim = None
        return self.v

    def __eq__(self, other):
        return isinstance(other, Hash) and self.v == other.v

    def __repr__(self):
        return "H%d" % self.v


items = [Hash(1), Hash(2)]
items.append(Hash(3, items))
print(sorted(set(items), key=repr), len(items), Hash.calls)
for bad in ([1, "a"], (1, None)):
    try:
        sum(bad)
    except TypeError:
        print("TypeError")
try:
    set([[1]])
except TypeError:
    print("TypeError unhashable")

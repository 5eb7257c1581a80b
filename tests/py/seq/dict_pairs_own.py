# dict() and update() from lists and tuples of pairs read in place: pairs
# added while the list is read (by a key's __hash__), pairs of every shape,
# and the error for a wrong length.


class Key:
    def __init__(self, v, pairs=None):
        self.v = v
        self.pairs = pairs

    def __hash__(self):
        if self.pairs is not None and len(self.pairs) < 6:
            self.pairs.append((len(self.pairs) + 100, "added"))
        return self.v

    def __eq__(self, other):
        return isinstance(other, Key) and other.v == self.v

    def __repr__(self):
        return "K%d" % self.v


pairs = [(1, "a"), [2, "b"]]
pairs.append((Key(3, pairs), "c"))
d = dict(pairs)
print(len(pairs), sorted(d.items(), key=repr))
d.update(((4, "d"), "xy", iter([5, "e"])))
print(sorted(d.items(), key=repr))
for bad in ([(1, 2, 3)], ((1,),), [[1, 2], "abc"]):
    try:
        dict(bad)
    except ValueError as e:
        print("ValueError", e)
print(dict([]), dict(()), dict([("k", 1)] * 3), dict(zip("ab", (1, 2))) == {"a": 1, "b": 2})

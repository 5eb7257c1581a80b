# `in` on lists and tuples: which items are compared and in what order,
# items that change the list while it is searched, subclasses with their
# own iteration or membership, and mixed numbers.


class Loud:
    log = []

    def __init__(self, v, grow=None):
        self.v = v
        self.grow = grow

    def __eq__(self, other):
        Loud.log.append((self.v, other if isinstance(other, int) else "obj"))
        if self.grow is not None:
            self.grow.append(Loud(len(self.grow)))
            self.grow = None
        return other == self.v


class IterList(list):
    def __iter__(self):
        return iter([7])


class HasContains(tuple):
    def __contains__(self, x):
        return x == "always"


items = [Loud(1), 2, Loud(3), 3.0, "x", (1, 2), 2**40]
for probe in (2, 3, 3.0, "x", (1, 2), 2**40, 5, Loud(9), True):
    print(probe in items, probe in tuple(items), Loud.log)
    Loud.log.clear()
grow = [0]
grow.insert(0, Loud(-1, grow))
print(5 in grow, 1 in grow, len(grow), Loud.log)
print(7 in IterList([1, 2]), 1 in IterList([1, 2]), "always" in HasContains(()), 1 in HasContains((1,)))
print(1 in [1.0], 1.0 in (True,), 0 in [False], None in [0, None], float("nan") in [float("nan")])
nan = float("nan")
print(nan in [nan], nan in (nan,), [] in [[]], () in [()], "ab" in ["a" + "b"], -0 in (0,))
for bad in ([1, 2], (3,)):
    class Bad:
        def __eq__(self, other):
            raise ValueError("eq %r" % other)
    try:
        print(Bad() in bad)
    except ValueError as e:
        print("ValueError", e)

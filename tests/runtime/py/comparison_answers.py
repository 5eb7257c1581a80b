# Sorting, min, max and sequence comparison take a comparison's answer by
# its truth, whatever object the comparison returns.


class Flag:
    def __init__(self, value):
        self.value = value

    def __bool__(self):
        return self.value


class Broken:
    def __bool__(self):
        raise ValueError("no truth")


def keyed(yes, no):
    # Orders by value; every comparison answers yes or no instead of a bool.
    class K:
        def __init__(self, v):
            self.v = v

        def __lt__(self, other):
            return yes if self.v < other.v else no

        def __gt__(self, other):
            return yes if self.v > other.v else no

        def __le__(self, other):
            return yes if self.v <= other.v else no

        def __ge__(self, other):
            return yes if self.v >= other.v else no

        def __eq__(self, other):
            return self.v == other.v

        def __repr__(self):
            return "K%d" % self.v

    return K


values = [5, 3, 9, 1, 7, 2, 8, 0, 6, 4] * 2 + [11, 10]
for yes, no in ((True, False), (1, 0), ([1], []), ("y", ""), (Flag(True), Flag(False)), (2.5, None), ((0,), ())):
    K = keyed(yes, no)
    items = [K(v) for v in values]
    s = sorted(items)
    items.sort(reverse=True)
    print(type(yes).__name__, s[:4], items[:4], sorted(values, key=K)[-3:])
    print(" ", min(items), max(items), min(values, key=K), max(3, 1, 2, key=K), min([], key=K, default="-"))
    a, b = K(1), K(2)
    # Here a sequence comparison answers a bool: only its truth is compared.
    print(" ", [bool(x) for x in ((a,) < (b,), (b,) < (a,), [a] <= [b], [b] >= [a], (a, b) > (a, a), [a, a] >= [a, b])])

# An answer whose truth cannot be found stops each of them with its error.
K = keyed(Broken(), Broken())
for name, run in (("sorted", lambda: sorted([K(2), K(1)])), ("min", lambda: min(K(1), K(2))),
                  ("max", lambda: max([K(1), K(2)])), ("tuple", lambda: bool((K(1),) < (K(2),))),
                  ("list", lambda: bool([K(1)] >= [K(2)]))):
    try:
        run()
        print(name, "no error")
    except ValueError as e:
        print(name, "ValueError", e)

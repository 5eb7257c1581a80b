# Sorting by keys of one built-in type (floats, str, tuples) and reading
# slices with a step: the answers and errors CPython gives.


class Str(str):
    def __lt__(self, other):
        return len(self) < len(other)


class Tup(tuple):
    def __lt__(self, other):
        return self[-1] < other[-1]


class Flt(float):
    def __lt__(self, other):
        return -self < -other


words = ["pear", "apple", "", "fig", "apples", "Zebra", "\u00e9clair", "app", "a" * 40, "b"]
heap_words = ["".join([w, "x"]) for w in words]
tuples = [(3, 1), (3,), (), (2, 9, 1), (3, 0), (-1, 2**40), (-1, -2**40), (2, 9), (1, 2.5), (1, 2.25),
          (0, 1, 2, 3, 4, 5), (4, 1, 2), (4, 1, 1.5)]
nested = [(1, (2, 3)), (1, (2,)), (0, ("b", 1)), (0, ("a", 2)), (1, ()), (5, "x", 1), (5, "x", 0), (5, "w")]
floats = [2.5, -1.0, 0.0, 1e30, -1e30, 3.25, float("inf"), -float("inf"), 7.0]
cases = [words, heap_words, words + heap_words, tuples, nested, floats, floats + [5, -2, 2**40, True]]
for items in cases:
    print(sorted(items))
    print(sorted(items, reverse=True))
print(sorted(range(20), key=lambda x: (x % 4, -x)))
print(sorted(range(20), key=lambda x: str(x)), sorted(range(20), key=lambda x: x / 3, reverse=True))
print(sorted(range(12), key=lambda x: ((x % 3, "k" + str(x % 2)), x * 0.5)))
print(sorted([Str("ccc"), Str("a"), Str("bb")]), sorted(map(Tup, [(1, 3), (0, 9), (5, 1)])))
print(sorted([Flt(1.5), Flt(-2.0), Flt(3.0)]), sorted([Str("bb"), "a", "ccc"], key=lambda s: s))
for bad in ([(1, 2), (1, "a")], [(1,), ("a",)], ["a", 1.5], [(1, 2), [1, 3]], [2.5, "x"]):
    try:
        sorted(bad)
    except TypeError:
        print("TypeError", bad)
    try:
        sorted(bad, key=lambda v: v)
    except TypeError:
        print("TypeError with key")
print((1, 2) < (1, 2, 0), (1, 2) <= (1, 2), (2,) > (1, 5), (1, 2**40) >= (1, 2**40), (0, 1) == (0, 1.0))
print((1, "a") < (1, "b"), (2, 3) < (2, 3.5), (True, 2) < (1, 3), (5, -1) > (5, -2), () < (0,))

data = list(range(100))
for step in (2, 3, 7, 99, 100, 1000, 2**30, -1, -2, -13, -99, -100, -2**30):
    for start, stop in ((None, None), (5, 90), (90, 5), (-10, None), (None, -50), (200, -200), (-200, 200)):
        s = data[start:stop:step]
        print(step, start, stop, len(s), s[:3], s[-3:])
print(data[::-1] == list(reversed(data)), data[1::2] == [x for x in data if x % 2], data[5:5:3], data[5:5:-3])

# filter, map, zip, reversed and iteration over __getitem__: what both this
# system and CPython do.
print(list(filter(None, [0, 1, "", "a"])), list(filter(lambda x: x - 1, [1, 2])))
print(list(map(pow, [2, 3], [5])), list(map(lambda x: -x, range(3))))
print(list(zip()), list(zip([1, 2], "ab")), list(zip([1, 2, 3], [4])))
print(list(reversed("abc")), list(reversed(range(3))), list(reversed([])), list(reversed((1, 2))))


class Backwards:
    def __reversed__(self):
        return "own"


print(reversed(Backwards()))
for bad in (lambda: map(abs), lambda: reversed(5), lambda: filter(None), lambda: zip(1)):
    try:
        bad()
    except TypeError:
        print("TypeError")


class Three:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * 10


class Stops:
    def __getitem__(self, i):
        if i >= 2:
            raise StopIteration
        return i


print(list(Three()), list(Stops()), 20 in Three())
it = zip([1, 2], [3])
print(next(it))
m = map(lambda a, b: a + b, [1, 2], [10, 20, 30])
print(list(m), list(m))

# range, slice and sets: where this system's rules differ from CPython's.
# Ranges hold machine words: results beyond them raise OverflowError, and
# no step arithmetic wraps.


def attempt(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e.args)


attempt(lambda: range(3) == range(3))
attempt(lambda: hash(range(1)))
attempt(lambda: hash(slice(1)))
attempt(lambda: len(range(0, 10, 65536)))
attempt(lambda: len(range(0, 10, 65536)[::65536]))
attempt(lambda: len(range(-2147483647, 2147483647)))
attempt(lambda: bool(range(-2147483647, 2147483647)))
attempt(lambda: range(-2147483647, 2147483647)[-1])
attempt(lambda: range(-2147483647, 2147483647)[::2])
attempt(lambda: len(range(-2147483647, 2147483647, 1073741824)))
attempt(lambda: list(range(-2147483647, 2147483647, 1073741824)))
attempt(lambda: list(range(2147483637, 2147483647, 20)))
attempt(lambda: range(2 ** 31))
attempt(lambda: [0, 1, 2][1::2147483647])
# Sets: an unhashable element is an error even in a set with no slots; an
# intersection is a set whatever the receiver.
attempt(lambda: [1] in set())
attempt(lambda: type(frozenset({1, 2}).intersection({2})).__name__)
attempt(lambda: set().pop())

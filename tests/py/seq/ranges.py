# range, slice and sequence helpers: what both this system and CPython do.
for r in (range(0, 10, 3), range(10, 0, -3), range(5, 0), range(0, -5, -2), range(3), range(-3)):
    print(r, len(r), bool(r), list(r))
print(range(10)[::-1], range(1, 10, 2)[1:3], range(3)[-1], range(10)[2:100:3], range(10)[8:2:-3])
print(2 in range(3), 5 in range(3), range(1, 9, 2).step, range(4).start, range(4).stop)
for bad in (lambda: range(3)[3], lambda: range(1, 2, 0), lambda: range(3)["x"]):
    try:
        bad()
    except (IndexError, ValueError, TypeError) as e:
        print(type(e).__name__)
print(slice(5), slice(1, 2), slice(1, None, -1))
print(slice(1, None).indices(5), slice(None, None, -1).indices(5), slice(-10, 10).indices(5))
print(slice(-2, -10, -1).indices(5), slice(10, -2, -2).indices(5), slice(None, None).indices(0))
s = slice(1, 2, 3)
print(s.start, s.stop, s.step)
try:
    slice(0, 1, 0).indices(5)
except ValueError:
    print("ValueError")
l = [0, 1, 2, 3, 4]
print(l[::-2], l[1::2147483647], l[3::-2147483647], l[-100:100])
print([1, 2] < [1, 2, 3], b"ab" >= b"ab", b"ab" > b"ab", (1, 2) < (1, 3), [2] > [1, 9])
try:
    (1, "a") < (1, 2)
except TypeError:
    print("TypeError")
print([1, 2, 1].index(1, 1), [1, 2, 1].count(1), (1, 2, 1).index(1, -1))
for args in ((3,), (1, 5), (2, 0, 1)):
    try:
        [1, 2, 1].index(*args)
    except ValueError:
        print("ValueError")

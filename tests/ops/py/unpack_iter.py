# Unpacking, with and without a starred target, and iteration protocols.
a, b = [1, 2]
print(a, b)
x, *y, z = range(5)
print(x, y, z)
x, *y = [1]
print(x, y)
*x, y = (1, 2, 3)
print(x, y)
for src in ("[1, 2, 3]", "(1, 2)", "iter([1, 2, 3])", "iter([1])"):
    try:
        p, q = eval(src)
        print(src, "ok")
    except ValueError:
        print(src, "ValueError")
for src in ("range(1)", "[1]", "iter([1, 2])"):
    try:
        p, *q, r = eval(src)
        print(src, p, q, r)
    except ValueError:
        print(src, "ValueError")

class Countdown:
    def __init__(self, n):
        self.n = n
    def __iter__(self):
        return self
    def __next__(self):
        if self.n == 0:
            raise StopIteration(5)
        self.n -= 1
        return self.n

print(list(Countdown(3)))

def delegate():
    result = yield from Countdown(2)
    print("delegate returned", result)

print(list(delegate()))
it = iter([1, 2])
print(next(it), it.__next__())
try:
    next(it)
except StopIteration:
    print("exhausted")
try:
    iter(5)
except TypeError:
    print("iter(5): TypeError")

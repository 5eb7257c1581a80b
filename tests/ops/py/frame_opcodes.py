# Locals with opcodes of their own and the ones past them, the truth of
# small ints in conditions, and calls of bytecode functions and methods
# straight from the interpreter loop, with their argument errors.
def many_locals(flag):
    a0, a1, a2, a3, a4, a5, a6, a7 = 0, 1, 2, 3, 4, 5, 6, 7
    a8, a9, a10, a11, a12, a13, a14, a15 = 8, 9, 10, 11, 12, 13, 14, 15
    a16 = 16
    if flag:
        late = a15 + a16
    total = a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11 + a12 + a13 + a14 + a15 + a16
    a3 += 100
    a14 -= 100
    del a7
    try:
        a7
    except NameError as e:
        print("deleted", isinstance(e, NameError))
    return total, a3, a14, late


print(many_locals(True))
try:
    many_locals(False)
except NameError as e:
    print("unbound", isinstance(e, NameError))


def truth(values):
    out = []
    for v in values:
        if v:
            out.append("t")
        else:
            out.append("f")
        out.append("n" if not v else "y")
    n = 3
    while n:
        n -= 1
    out.append(n)
    return out


print(truth([0, 1, -1, 2**30 - 1, -(2**30), 2**30, 0.0, None, True, False, "", "x", [], [0]]))


class Counter:
    def __init__(self):
        self.n = 0

    def bump(self, by=1, *, twice=False):
        self.n += by * (2 if twice else 1)
        return self.n


def plain(a, b):
    return a - b


c = Counter()
print(c.bump(), c.bump(5), c.bump(by=2), c.bump(3, twice=True), plain(7, 2), plain(b=7, a=2))
bound = c.bump
five = 5
print(bound(), Counter.bump(c, 10))
for call in (lambda: plain(1), lambda: plain(1, 2, 3), lambda: plain(1, c=2), lambda: c.bump(1, 2),
             lambda: Counter.bump(), lambda: five(1)):
    try:
        call()
    except TypeError:
        print("TypeError")


# Frames of every shape: no parameters, more than three, a parameter that a
# closure keeps in a cell, defaults, and a frame too large for a short
# signature.
def none():
    return "none"


def four(a, b, c, d):
    return a * 1000 + b * 100 + c * 10 + d


def kept(x):
    def get():
        return x
    x += 1
    return get


def with_default(a, b=5):
    return a + b


def big():
    v0 = v1 = v2 = v3 = v4 = v5 = v6 = v7 = v8 = v9 = v10 = v11 = v12 = v13 = v14 = v15 = v16 = v17 = 1
    return v0 + v1 + v2 + v3 + v4 + v5 + v6 + v7 + v8 + v9 + v10 + v11 + v12 + v13 + v14 + v15 + v16 + v17


print(none(), four(1, 2, 3, 4), kept(41)(), with_default(1), with_default(1, 2), big())
for call in (lambda: none(1), lambda: four(1, 2, 3), lambda: kept(), lambda: with_default()):
    try:
        call()
    except TypeError:
        print("TypeError")


# Operands past one varint byte: names and constants numbered above 127.
source = "\n".join("g%d = %d.5" % (i, i) for i in range(300))
source += "\ntotal = " + " + ".join("g%d" % i for i in range(0, 300, 7))
scope = {}
exec(source, scope)
print(scope["total"], scope["g299"])


def deep(n):
    return deep(n + 1)


try:
    deep(0)
except RuntimeError:
    print("deep: RuntimeError")
print("done")

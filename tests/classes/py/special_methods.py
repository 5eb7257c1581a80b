# Special methods: operators, reflected operands and NotImplemented,
# containment, hashing, truth and length, items, iteration, calls, printing.
from _check import report


class V:
    def __init__(self, n):
        self.n = n

    def __add__(self, other):
        if isinstance(other, V):
            return V(self.n + other.n)
        return NotImplemented

    def __radd__(self, other):
        return V(other + self.n)

    def __neg__(self):
        return V(-self.n)

    def __lt__(self, other):
        return self.n < other.n

    def __eq__(self, other):
        return isinstance(other, V) and self.n == other.n

    def __repr__(self):
        return "V(%d)" % self.n


class W:
    def __radd__(self, other):
        return "W.__radd__ of " + repr(other)


print(V(1) + V(2), 10 + V(5), -V(3), V(1) < V(2), V(2) < V(1))
# NotImplemented from the left operand lets the right one answer.
print(V(1) + W())
print(V(1) == V(1), V(1) != V(1), V(1) == 1, V(1) != 2)
report(lambda: V(1) + 1)
report(lambda: V(1) - V(2))
v = V(1)
v += V(4)
print(v)

# __contains__ answers through its truth value.
class Box:
    def __init__(self, result):
        self.result = result

    def __contains__(self, item):
        return self.result


print(1 in Box(0), 1 in Box([1]), 1 not in Box([]))

# Hashing: by address without __eq__ or __hash__; __eq__ alone makes the
# class unhashable; a large __hash__ keeps its low 31 bits.
class Plain:
    pass


class EqOnly:
    def __eq__(self, other):
        return True


class BigHash:
    def __hash__(self):
        return 2 ** 40 + 5


x = Plain()
print(hash(x) == hash(x), hash(x) == id(x))
report(lambda: hash(EqOnly()))
print(hash(BigHash()))
print({BigHash(): 1} != {})

# __int__ must give an int.
class IntLike:
    def __init__(self, v):
        self.v = v

    def __int__(self):
        return self.v


print(int(IntLike(7)))
report(lambda: int(IntLike("7")))

# Truth and length.
class Sized:
    def __len__(self):
        return 3


class Falsy:
    def __bool__(self):
        return False


print(len(Sized()), bool(Sized()), bool(Falsy()), bool(Plain()))
report(lambda: len(Plain()))

# Items.
class Grid:
    def __init__(self):
        self.cells = {}

    def __getitem__(self, key):
        return self.cells.get(key, ".")

    def __setitem__(self, key, value):
        self.cells[key] = value

    def __delitem__(self, key):
        del self.cells[key]


g = Grid()
g[1, 2] = "#"
print(g[1, 2], g[0, 0])
del g[1, 2]
print(g[1, 2])
report(lambda: Plain()[0])

# Iteration: __iter__ returning an object with __next__, and the
# __getitem__ fallback.
class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n


class Seq:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * 10


print(list(Countdown(3)), list(Seq()))
report(lambda: iter(Plain()))

# Calls.
class Adder:
    def __call__(self, a, b=1):
        return a + b


print(Adder()(1), Adder()(1, b=5), callable(Adder()), callable(Plain()))
report(lambda: Plain()())

# Printing with __str__ only, __repr__ only, or both.
class StrOnly:
    def __str__(self):
        return "str!"


class ReprOnly:
    def __repr__(self):
        return "repr!"


print(StrOnly(), ReprOnly(), repr(ReprOnly()))
print(repr(StrOnly()).startswith("<StrOnly object at "))
print([ReprOnly()], (StrOnly(), 1)[0])

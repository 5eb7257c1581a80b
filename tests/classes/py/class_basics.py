# Classes and instances: construction, attributes of instances and classes,
# type() with one and three arguments, __new__ and __init__.
from _check import report


class Point:
    dims = 2

    def __init__(self, x, y=0):
        self.x = x
        self.y = y

    def norm1(self):
        return self.x - self.y


p = Point(3, y=-4)
print(p.x, p.y, p.norm1(), p.dims, Point.dims)

# An instance attribute shadows a method; a class attribute is read through
# the instance unbound.
p.norm1 = "shadowed"
print(p.norm1, Point.norm1(p))
Point.factor = [1]
print(p.factor is Point.factor)

# __dict__ is a snapshot of the members that cannot be written.
d = p.__dict__
p.z = 9
print(len(d), "x" in d, "z" in d, "z" in p.__dict__)
report(lambda: d.__setitem__("w", 1))
del p.z
report(lambda: p.z)

# type with one argument, three arguments, and two.
print(type(1) is int, type(p) is Point)
T = type("T", (), {"v": 7})
print(T.__name__, T.__bases__, T().v, T.__dict__["v"])
report(lambda: type("T", ()))
report(lambda: type("T", [], {}))
report(lambda: type("T", (), []))
report(lambda: type("T", (1,), {}))
report(lambda: type("T", (type(len),), {}))
report(lambda: type(len)())

# __new__ returning another type skips __init__; __init__ must return None.
class Odd:
    def __new__(cls, n):
        return n * 2 if n > 1 else super().__new__(cls)

    def __init__(self, n):
        print("init", n)


print(Odd(5))
print(type(Odd(1)) is Odd)


class BadInit:
    def __init__(self):
        return 1


report(BadInit)

# object.__new__ gives an instance without running __init__.
class Counted:
    runs = 0

    def __init__(self):
        Counted.runs += 1


c = object.__new__(Counted)
print(type(c) is Counted, Counted.runs)
Counted()
print(Counted.runs)

# Class attributes stored and deleted through the class.
Point.dims = 3
print(p.dims)
del Point.dims
report(lambda: p.dims)
report(lambda: int.nosuch)
report(lambda: setattr(int, "x", 1))

# Printing without __str__ or __repr__.
text = repr(T())
print(text.startswith("<T object at 0x"), text.endswith(">"))
print(Point, T)

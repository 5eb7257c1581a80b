# Classes derived from native types: the native part made from the
# constructor's arguments or by the base __init__ through super, operations
# handed to it, and exception subclasses.
from _check import report


# __init__ that does not call the base: the list comes from the arguments
# after __init__ returns.
class Tagged(list):
    def __init__(self, items):
        self.tag = "x"


t = Tagged([1, 2])
print(t, len(t), t[1], t.tag, isinstance(t, list), type(t) is Tagged)
t.append(3)
print(t, list(t), 2 in t, t == [1, 2, 3], t + [4])
print(t[::-1])


# The native part gets the constructor's own arguments, which list refuses
# here.
class Loose(list):
    def __init__(self, *args):
        pass


report(lambda: Loose([1], 2))


# __init__ that initialises the base with other arguments keeps that list.
class Doubled(list):
    def __init__(self, items):
        super().__init__([i * 2 for i in items])


d = Doubled([1, 2, 3])
print(d, len(d))
d[0] = 100
print(d)


# Methods of the class run before the native ones.
class Stack(list):
    def push(self, v):
        self.append(v)
        return self

    def __len__(self):
        return 99


s = Stack()
s.push(1).push(2)
print(s, len(s), s.pop(), s)


# A dict subclass and an int subclass.
class Config(dict):
    def get_or(self, k, default):
        return self[k] if k in self else default


cfg = Config(a=1)
cfg["b"] = 2
print(cfg.get_or("a", 0), cfg.get_or("z", 0), len(cfg), cfg.get("b"))


class Meters(int):
    def describe(self):
        return "%d m" % self


m = Meters(5)
print(m.describe(), m + 1, m * 2, m == 5, hash(m) == hash(5))


# Exception subclasses print their own name with the exception's text.
class AppError(ValueError):
    def __init__(self, code):
        super().__init__("failed with", code)
        self.code = code


try:
    raise AppError(7)
except ValueError as e:
    print(type(e).__name__, e.code, e.args, repr(e), str(e))


class Quiet(Exception):
    pass


print(repr(Quiet("a")), str(Quiet("a")), repr(Quiet()))
report(lambda: isinstance(Quiet(), BaseException))

# Two native bases cannot share an instance.
report(lambda: type("Both", (list, dict), {}))

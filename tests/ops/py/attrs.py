# Attribute load, store and delete: properties, static and class methods,
# bound methods, missing attributes and attributes of native types.
class P:
    def __init__(self):
        self._v = 1

    @property
    def v(self):
        return self._v

    @v.setter
    def v(self, value):
        self._v = value * 10

    @v.deleter
    def v(self):
        self._v = "deleted"

    @property
    def read_only(self):
        return "ro"

    @staticmethod
    def stat(x):
        return x + 1

    @classmethod
    def cls(klass):
        return klass.__name__

p = P()
print(p.v, p.read_only, P.stat(1), p.stat(2), P.cls(), p.cls())
p.v = 2
print(p.v)
del p.v
print(p.v)
try:
    p.read_only = 1
except AttributeError:
    print("read-only property: AttributeError")
try:
    p.missing
except AttributeError:
    print("missing: AttributeError")
try:
    P.missing
except AttributeError:
    print("missing on the class: AttributeError")
print(p.__class__ is P, (1).__class__ is int, [].__class__ is list)
m = p.stat
print(m(5))
bound = [1, 2].count
print(bound(1), [].append.__class__ is [].append.__class__)
try:
    (1).x = 2
except AttributeError:
    print("store on an int: AttributeError")
it = iter([7, 8])
print(it.__next__(), next(it))

# property, descriptors, __set_name__, __getattr__, __setattr__ and
# __delattr__, and the members of object.
from _check import report


class Temp:
    def __init__(self):
        self._c = 0

    def get_c(self):
        return self._c

    def set_c(self, v):
        self._c = v

    def del_c(self):
        print("deleting")
        self._c = None

    celsius = property(get_c, set_c, del_c, "the temperature")
    read_only = property(get_c)
    no_getter = property(None, set_c)


t = Temp()
t.celsius = 21
print(t.celsius, t._c, t.read_only)
del t.celsius
print(t.celsius)
report(lambda: setattr(t, "read_only", 1))
report(lambda: t.no_getter)
t.no_getter = 5
print(t._c)
report(lambda: property(fget=len))
print(type(property(len, doc="ignored")) is property)
report(lambda: property(1, 2, 3, 4, 5))
print(type(Temp.celsius) is property)

# The decorator methods make new properties and leave the old one alone.
class Gauge:
    @property
    def level(self):
        return self._level

    first = level

    @level.setter
    def level(self, v):
        self._level = v * 10


g = Gauge()
g.level = 2
print(g.level)
# The property decorated first still has no setter.
report(lambda: setattr(g, "first", 1))

# An instance member shadows a property of the same name.
object.__setattr__(g, "level", "member")
print(g.level)


# Descriptors with __get__, __set__ and __delete__, and __set_name__.
class Field:
    def __set_name__(self, owner, name):
        self.name = "_" + name
        print("set_name", owner.__name__, name)

    def __get__(self, obj, objtype):
        return getattr(obj, self.name, "unset")

    def __set__(self, obj, value):
        object.__setattr__(obj, self.name, value * 2)

    def __delete__(self, obj):
        object.__delattr__(obj, self.name)


class Model:
    size = Field()
    kind = Field()


mo = Model()
print(mo.size)
mo.size = 4
print(mo.size, mo._size)
del mo.size
print(mo.size)


# __getattr__ answers only for what is not found, and never for the names of
# the attribute protocol itself.
class Lazy:
    present = 1

    def __getattr__(self, name):
        return "lazy " + name


lz = Lazy()
print(lz.present, lz.missing)
for name in ("__setattr__", "__delattr__", "__get__", "__set__", "__delete__", "__set_name__", "__getattr__"):
    print(name, hasattr(lz, name))


# __setattr__ calling object.__setattr__ does not recurse; __delattr__.
class Logged:
    def __setattr__(self, name, value):
        print("set", name, value)
        object.__setattr__(self, name, value)

    def __delattr__(self, name):
        print("del", name)
        object.__delattr__(self, name)


lg = Logged()
lg.a = 1
print(lg.a)
del lg.a
report(lambda: object.__delattr__(lg, "a"))
report(lambda: object.__setattr__(1, "a", 2))
report(lambda: object.__setattr__(lg, 5, 2))
report(lambda: object.__new__(int))
report(lambda: object(1))
print(type(object()) is object, repr(object()).startswith("<object"))


# Adding a property to a class that already has subclasses is refused; a
# plain value is not.
class Base:
    pass


class Derived(Base):
    pass


report(lambda: setattr(Base, "p", property(lambda self: 1)))
Base.plain = 5
print(Derived().plain)


class Fresh:
    pass


f = Fresh()
Fresh.p = property(lambda self: "late property")
print(f.p)

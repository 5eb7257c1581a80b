# Attribute and method lookups that change under a running program: each
# case reads the same names again and again (so that remembered lookups are
# used) around changes to classes, their bases, their metaclass and their
# instances, and prints what every read saw.  CPython prints the same.


def reads(read, times=3):
    """The same lookup a few times over: the answer, or the exception's type."""
    seen = []
    for _ in range(times):
        try:
            seen.append(read())
        except Exception as e:
            seen.append(type(e).__name__)
    return seen[0] if all(s == seen[0] for s in seen) else seen


def added_on_a_base():
    class A:
        def f(self):
            return "A.f"

    class B(A):
        pass

    class C(B):
        pass

    c = C()
    out = [reads(lambda: c.f())]
    B.f = lambda self: "B.f"
    out.append(reads(lambda: c.f()))
    C.f = lambda self: "C.f"
    out.append(reads(lambda: c.f()))
    A.g = lambda self: "A.g"
    out.append(reads(lambda: c.g()))
    return out


def deleted_on_class_and_base():
    class A:
        x = "A.x"

    class B(A):
        x = "B.x"

    b = B()
    out = [reads(lambda: b.x)]
    del B.x
    out.append(reads(lambda: b.x))
    del A.x
    out.append(reads(lambda: b.x))
    out.append(reads(lambda: B.x))
    A.x = "A.x again"
    out.append(reads(lambda: (b.x, B.x)))
    return out


def shadowed_by_instance():
    class A:
        def f(self):
            return "method"

    a = A()
    out = [reads(lambda: a.f())]
    a.f = lambda: "instance attribute"
    out.append(reads(lambda: a.f()))
    del a.f
    out.append(reads(lambda: a.f()))
    A.f = "plain class attribute"
    out.append(reads(lambda: a.f))
    return out


def value_replaced_in_place():
    class A:
        count = 0

        def bump(self):
            A.count += 1
            return A.count

    class B(A):
        pass

    b = B()
    out = [reads(lambda: b.bump(), 4), reads(lambda: b.count)]
    A.bump = lambda self: "replaced"
    out.append(reads(lambda: b.bump()))
    return out


def metaclass_made():
    class Meta(type):
        def describe(cls):
            return "Meta.describe " + cls.__name__

    A = Meta("A", (), {"f": lambda self: "A.f"})
    B = Meta("B", (A,), {"g": lambda self: "B.g"})
    b = B()
    out = [reads(lambda: (b.f(), b.g(), B.describe()))]
    Meta.describe = lambda cls: "Meta.describe replaced"
    out.append(reads(lambda: B.describe()))
    Meta.extra = lambda cls: "Meta.extra"
    out.append(reads(lambda: B.extra()))
    return out


def native_subclasses():
    class L(list):
        def total(self):
            return sum(self)

    class I(int):
        def double(self):
            return self * 2

    class D(dict):
        pass

    class E(ValueError):
        def info(self):
            return "E.info " + str(self.args)

    items = L([1, 2])
    number = I(21)
    table = D(a=1)
    error = E("bad")
    out = [reads(lambda: (items.total(), len(items), number.double(), number.bit_length(), table.get("a"),
                          error.info(), error.args))]
    L.append = lambda self, v: self.extend([v * 10])
    items.append(3)
    I.bit_length = lambda self: "I.bit_length"
    D.get = lambda self, key, default=None: "D.get " + key
    E.info = lambda self: "E.info replaced"
    out.append(reads(lambda: (list(items), number.bit_length(), table.get("a"), error.info())))
    del L.append
    items.append(4)
    del I.bit_length
    out.append(reads(lambda: (list(items), number.bit_length())))
    return out


def property_replaces_plain_attribute():
    class A:
        x = "plain"

    a = A()
    out = [reads(lambda: a.x)]
    A.x = property(lambda self: "from the property")
    out.append(reads(lambda: a.x))

    class Descriptor:
        def __get__(self, obj, owner):
            return "from the descriptor"

    class B:
        y = "plain"

    b = B()
    out.append(reads(lambda: b.y))
    B.y = Descriptor()
    out.append(reads(lambda: b.y))
    return out


def getattr_added_later():
    class A:
        pass

    class B(A):
        pass

    b = B()
    out = [reads(lambda: b.missing)]
    A.__getattr__ = lambda self, name: "__getattr__ " + name
    out.append(reads(lambda: b.missing))
    B.missing = "found first"
    out.append(reads(lambda: b.missing))
    del A.__getattr__
    out.append(reads(lambda: b.other))
    return out


def stores_through_instances_and_types():
    class A:
        x = "class"

    a1, a2 = A(), A()
    out = [reads(lambda: (a1.x, a2.x))]
    a1.x = "instance"
    out.append(reads(lambda: (a1.x, a2.x, A.x)))
    A.x = "class changed"
    out.append(reads(lambda: (a1.x, a2.x)))
    del a1.x
    out.append(reads(lambda: (a1.x, a2.x)))
    setattr(A, "y", "set by setattr")
    out.append(reads(lambda: a2.y))
    delattr(A, "y")
    out.append(reads(lambda: a2.y))
    return out


def multiple_inheritance_order():
    class A:
        def f(self):
            return "A.f"

    class B:
        def f(self):
            return "B.f"

        def g(self):
            return "B.g"

    class C(A, B):
        pass

    c = C()
    out = [reads(lambda: (c.f(), c.g()))]
    A.g = lambda self: "A.g"
    out.append(reads(lambda: c.g()))
    del A.f
    out.append(reads(lambda: c.f()))
    C.f = lambda self: "C.f"
    out.append(reads(lambda: c.f()))
    del B.f
    del C.f
    out.append(reads(lambda: c.f()))
    return out


def special_methods_added_later():
    class A:
        pass

    class B(A):
        pass

    b = B()
    out = [reads(lambda: len(b)), reads(lambda: b + 1), reads(lambda: b == b)]
    A.__len__ = lambda self: 7
    A.__add__ = lambda self, other: ("added", other)
    B.__eq__ = lambda self, other: "B.__eq__"
    out += [reads(lambda: len(b)), reads(lambda: b + 1), reads(lambda: b == b)]
    del A.__len__
    out.append(reads(lambda: len(b)))
    return out


def super_after_changes():
    class A:
        def f(self):
            return "A.f"

    class B(A):
        def f(self):
            return "B.f > " + super().f()

    class C(B):
        pass

    c = C()
    out = [reads(lambda: c.f())]
    A.f = lambda self: "A.f replaced"
    out.append(reads(lambda: c.f()))
    return out


def static_and_class_methods_swapped():
    class A:
        @staticmethod
        def make():
            return "static"

    class B(A):
        pass

    out = [reads(lambda: (B.make(), B().make()))]
    A.make = classmethod(lambda cls: "class method of " + cls.__name__)
    out.append(reads(lambda: (B.make(), B().make())))
    return out


def classes_made_and_dropped():
    # New classes may take the place of collected ones: each must see its
    # own attributes.
    import gc
    seen = []
    for i in range(40):
        cls = type("T", (), {"value": i, "get": lambda self: self.value})
        seen.append(cls().get() == i and cls.value == i)
        del cls
        if i % 8 == 0:
            gc.collect()
    return all(seen)


for case in (added_on_a_base, deleted_on_class_and_base, shadowed_by_instance, value_replaced_in_place,
             metaclass_made, native_subclasses, property_replaces_plain_attribute, getattr_added_later,
             stores_through_instances_and_types, multiple_inheritance_order, special_methods_added_later,
             super_after_changes, static_and_class_methods_swapped, classes_made_and_dropped):
    print(case.__name__, case())

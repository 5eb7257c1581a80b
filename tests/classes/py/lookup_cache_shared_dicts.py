# A class shares the dict it was made from (type() and a metaclass take
# it as it is, the class body's namespace becomes the class's dict), so a
# change through any path to that dict changes what lookups find, however
# often the same names were read before.  (CPython copies the namespace;
# this board's classes do not.)  Also: a class's __dict__ is a read-only
# copy, and multiple inheritance walks depth first, without linearisation.
from collections import OrderedDict


def reads(read, times=3):
    seen = []
    for _ in range(times):
        try:
            seen.append(read())
        except Exception as e:
            seen.append(type(e).__name__)
    return seen[0] if all(s == seen[0] for s in seen) else seen


def through_the_dict_given_to_type():
    base_dict = {"f": lambda self: "Base.f"}
    Base = type("Base", (), base_dict)
    child_dict = {}
    Child = type("Child", (Base,), child_dict)
    c = Child()
    out = [reads(lambda: c.f())]
    child_dict["f"] = lambda self: "Child.f"
    out.append(reads(lambda: c.f()))
    del child_dict["f"]
    out.append(reads(lambda: c.f()))
    base_dict.update(g=lambda self: "Base.g", h="Base.h")
    out.append(reads(lambda: (c.g(), c.h)))
    base_dict.pop("g")
    out.append(reads(lambda: c.g()))
    child_dict.setdefault("h", "Child.h")
    out.append(reads(lambda: c.h))
    child_dict.popitem()
    out.append(reads(lambda: c.h))
    base_dict.clear()
    out.append(reads(lambda: (c.f(), Child.f)))
    base_dict["f"] = lambda self: "Base.f again"
    out.append(reads(lambda: c.f()))
    return out


def through_an_ordered_dict():
    ns = OrderedDict([("a", "first a"), ("b", "b")])
    O = type("O", (), ns)
    o = O()
    out = [reads(lambda: (o.a, o.b))]
    ns.move_to_end("a")
    out.append(reads(lambda: (o.a, o.b)))
    del ns["b"]
    out.append(reads(lambda: (o.a, o.b)))
    ns["a"] = "second a"
    out.append(reads(lambda: o.a))
    return out


def through_the_class_body_namespace():
    kept = []

    class A:
        kept.append(locals())

        def f(self):
            return "A.f"

    class B(A):
        pass

    b = B()
    ns = kept[0]
    out = [reads(lambda: b.f())]
    ns["f"] = lambda self: "replaced through the namespace"
    out.append(reads(lambda: b.f()))
    exec("def g(self):\n    return 'made by exec'\n", {}, ns)
    out.append(reads(lambda: b.g()))
    exec("del g", {}, ns)
    out.append(reads(lambda: b.g()))
    return out


def through_a_metaclass_namespace():
    class Meta(type):
        def describe(cls):
            return "Meta.describe"

    a_ns = {"f": lambda self: "A.f"}
    b_ns = {}
    A = Meta("A", (), a_ns)
    B = Meta("B", (A,), b_ns)
    b = B()
    out = [reads(lambda: (b.f(), B.describe()))]
    b_ns["f"] = lambda self: "B.f through the namespace"
    out.append(reads(lambda: b.f()))
    del b_ns["f"]
    a_ns["f"] = lambda self: "A.f through the namespace"
    out.append(reads(lambda: b.f()))
    return out


def dict_of_a_class_is_a_copy():
    class A:
        x = 1

    out = [reads(lambda: A.__dict__["x"])]
    try:
        A.__dict__["x"] = 2
    except TypeError:
        out.append("TypeError")
    out.append(reads(lambda: A().x))
    return out


def depth_first_through_a_diamond():
    class Z:
        def g(self):
            return "Z.g"

    class X(Z):
        pass

    class Y(Z):
        def g(self):
            return "Y.g"

    class W(X, Y):
        pass

    w = W()
    out = [reads(lambda: w.g())]
    X.g = lambda self: "X.g"
    out.append(reads(lambda: w.g()))
    del X.g
    del Z.g
    out.append(reads(lambda: w.g()))
    return out


for case in (through_the_dict_given_to_type, through_an_ordered_dict, through_the_class_body_namespace,
             through_a_metaclass_namespace, dict_of_a_class_is_a_copy, depth_first_through_a_diamond):
    print(case.__name__, case())

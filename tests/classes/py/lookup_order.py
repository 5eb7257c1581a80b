# The class-tree walk is depth first, left to right, with no linearisation:
# a base reached through two paths is searched on the first path first, and
# object's own members are not found through a class.


class Z:
    def g(self):
        return "Z.g"

    def h(self):
        return "Z.h"


class A(Z):
    def f(self):
        return "A.f"


class B(Z):
    def f(self):
        return "B.f"

    def g(self):
        return "B.g"


class C(A, B):
    pass


c = C()
# f from the first base; g from Z through A's branch, before B is searched.
print(c.f(), c.g(), c.h())
print(C.g(c), C.f is A.f)

# super() searches the bases of the class named, in the same order.
class D(B, A):
    def f(self):
        return "D>" + super().f()

    def g(self):
        return "D>" + super().g()


print(D().f(), D().g())

# Subclass tests follow the parent slots the same way.
print(issubclass(C, Z), issubclass(C, B), issubclass(D, A), issubclass(A, B))
print(isinstance(c, (B, int)), isinstance(c, (int, str)))

# Native types name no parent: object is the base of everything only by
# rule, and bool is no subclass of int.
print(issubclass(int, object), isinstance(1, object), isinstance(None, object))
print(isinstance(True, int), issubclass(bool, int), isinstance(True, bool))


class E(object):
    pass


print(E.__bases__, issubclass(E, object))

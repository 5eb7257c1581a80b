# super in its explicit and implicit forms, staticmethod and classmethod,
# and the errors of super, isinstance and issubclass.
from _check import report


class A:
    def f(self):
        return "A.f of " + type(self).__name__

    @property
    def p(self):
        return "A.p"

    @classmethod
    def make(cls):
        return cls.__name__

    @staticmethod
    def twice(x):
        return 2 * x


class B(A):
    def f(self):
        return "B.f"

    @property
    def p(self):
        return "B>" + super().p


b = B()
print(super(B, b).f(), b.f(), b.p)
print(super(B, B).make(), B.make(), b.make(), A.twice(4), b.twice(5))
print(super(B, B), super(A, b).__init__())
print(B.twice is A.twice)

# object's own members are found through super at the end.
class Rec:
    def __init__(self):
        super().__init__()
        super().__setattr__("field", 1)


r = Rec()
print(r.field)

report(lambda: super(1, b))
report(lambda: super(int, b))
report(lambda: super(B))
report(lambda: super(B, b).nosuch)
report(lambda: staticmethod())
report(lambda: classmethod(1, 2))
report(lambda: issubclass(1, int))
report(lambda: isinstance(1, 5))
report(lambda: issubclass(int, (int, 5)))
report(lambda: issubclass(B, (5, A)))
report(lambda: issubclass(B, (5,)))
print(isinstance(staticmethod(len), staticmethod), type(classmethod(len)) is classmethod)


# A property without a getter read through super.
class WriteOnly:
    x = property(None, lambda self, v: None)


class Child(WriteOnly):
    def read(self):
        return super().x


report(lambda: Child().read())

# A __new__ written as a plain function is a static method.
class WithNew:
    def __new__(cls, value):
        obj = object.__new__(cls)
        obj.value = value
        return obj


print(WithNew(3).value, type(WithNew.__dict__["__new__"]) is staticmethod)

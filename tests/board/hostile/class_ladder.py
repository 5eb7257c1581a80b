# A ladder of classes where each level's two classes derive from both of
# the level below: a walk over every path would take 2**60 steps.  Class
# statements, lookups, super, isinstance and issubclass visit each class
# once and answer as the depth-first, left-to-right order does.
class A(int):
    where = "A"

    def hello(self):
        return "hello from A"


class B:
    where = "B"
    only_b = "only in B"


a, b = A, B
for level in range(60):
    a, b = type("A%d" % level, (a, b), {}), type("B%d" % level, (a, b), {})


class Top(a, b):
    def hello(self):
        return "top, then " + super().hello()


top = Top(7)
print(top + 1, top.where, top.only_b, top.hello())
print(getattr(top, "missing", "no such attribute"))
print(isinstance(top, (str,) * 10 + (B,)), isinstance(top, (str, bytes)), issubclass(Top, int))
print(issubclass(b, A), issubclass(b, (str,) * 1000))
try:
    class Both(a, str):
        pass
except TypeError as e:
    print("TypeError", e)

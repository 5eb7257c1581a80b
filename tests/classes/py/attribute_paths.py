# Attribute loads and stores on instances of plain classes take a short path
# (members, then the dicts of a chain of classes made at run time); every
# other case takes the general one.  Both must answer alike.
from _check import report


def native_len(x):
    return len(x)


class Base:
    tag = "base"
    count = 0

    def who(self):
        return "Base.who " + self.tag

    def over(self):
        return "Base.over"

    @staticmethod
    def stat(x):
        return ("stat", x)

    @classmethod
    def klass(cls, x):
        return (cls.__name__, x)

    length = len  # a native function stored in a class stays plain


class Mid(Base):
    tag = "mid"

    def over(self):
        return "Mid.over"


class Leaf(Mid):
    def __init__(self, n):
        self.n = n


o = Leaf(3)
print(o.n, o.tag, o.who(), o.over(), o.stat(1), o.klass(2), o.length("abcd"))
print(Leaf.klass(5), Leaf.stat(6))
m = o.who
print(m(), m == o.who, m.__name__, type(m).__name__)
f = o.stat
print(f(7), type(f).__name__)

# Members shadow the class, and a deleted member uncovers it again.
o.over = lambda: "member"
print(o.over())
del o.over
print(o.over())
report(lambda: delattr(o, "over"))

# Stores add members, counters read the class first and then the member.
o.count += 1
o.count += 1
print(o.count, Leaf.count, Base.count)

# The names the general path answers itself.
print(o.__class__ is Leaf, sorted(o.__dict__.items()))
report(lambda: o.missing)
report(lambda: Leaf(1).__class__.__name__)

# Class dicts changed after the fact, including a method added to a base and
# a dict shared with the caller of type().
Base.late = lambda self: "late " + str(self.n)
print(o.late())
del Base.late
report(lambda: o.late())
d = {"f": lambda self: "first"}
T = type("T", (), d)
t = T()
print(t.f())
d["f"] = lambda self: "second"
print(t.f())
d["g"] = 5
print(t.g)


# Many members: a large table is probed from the hash, small ones scanned.
class Wide:
    def __init__(self):
        for i in range(40):
            setattr(self, "a%d" % i, i)


w = Wide()
print(sum(getattr(w, "a%d" % i) for i in range(40)), w.a0, w.a39, w.a17)
for i in range(0, 40, 3):
    delattr(w, "a%d" % i)
print(hasattr(w, "a0"), hasattr(w, "a1"), w.a38)
w.a0 = "back"
print(w.a0, len(w.__dict__))


# __getattr__ answers only what the walk does not find.
class Fallback:
    x = 1

    def __getattr__(self, name):
        return "getattr " + name


fb = Fallback()
fb.y = 2
print(fb.x, fb.y, fb.z)


# Multiple bases, a native base, accessors and __setattr__ take the general
# path.
class Left:
    def side(self):
        return "left"


class Right:
    def side(self):
        return "right"

    def only_right(self):
        return "only right"


class Both(Left, Right):
    pass


b = Both()
print(b.side(), b.only_right())


class Stack(list):
    def top(self):
        return self[-1]


s = Stack()
s.append(4)
s.append(9)
print(s.top(), len(s), s.count(4))


class Guarded:
    def __setattr__(self, name, value):
        print("setattr", name, value)


g = Guarded()
g.v = 1
report(lambda: g.v)


class WithProp:
    def __init__(self):
        self._v = 1

    @property
    def v(self):
        return self._v * 10


class AfterProp(WithProp):
    def get(self):
        return self.v


print(AfterProp().get(), AfterProp().v)


# Error messages are those of the general path.
class Plain:
    pass


p = Plain()
report(lambda: p.nothing)
report(lambda: Plain.nothing)
report(lambda: p.__dict__.update(a=1))


# Special methods, __init__ and __new__ found along chains of bases, and
# class-level reads through them.
class Num:
    def __init__(self, v):
        self.v = v

    def __add__(self, other):
        return type(self)(self.v + other.v)

    def __eq__(self, other):
        return self.v == other.v

    def __repr__(self):
        return "%s(%d)" % (type(self).__name__, self.v)

    def __len__(self):
        return self.v

    def __getitem__(self, i):
        return self.v * i


class Num2(Num):
    pass


class Num3(Num2):
    def __new__(cls, v):
        print("new", cls.__name__, v)
        return super().__new__(cls)


a, b = Num2(2), Num3(5)
print(a + a, b + a, a == Num2(2), len(b), b[3], repr(b), str(a))
report(lambda: hash(a))
print(Num3.__add__(b, b), Num2.__init__ is Num.__init__, type(Num3.__repr__).__name__)


class NativeChain(dict):
    pass


class NativeChain2(NativeChain):
    def total(self):
        return sum(self.values())


nc = NativeChain2(a=1, b=2)
nc["c"] = 3
print(nc.total(), sorted(nc.keys()), nc.get("a"), len(nc))


# Members placed by the add probe: __dict__ shows their slot order through
# deletes, the reuse of deleted slots and growth.
o = Plain()
for step in range(90):
    name = "m%d" % (step * 7 % 23)
    if step % 5 == 4 and hasattr(o, name):
        delattr(o, name)
    else:
        setattr(o, name, step)
    if step % 15 == 14:
        print(list(o.__dict__))

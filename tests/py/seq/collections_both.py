# deque and namedtuple: what both this system and CPython do.
from collections import deque, namedtuple, OrderedDict

d = deque((), 3)
for i in range(1, 5):
    d.append(i)
print(list(d), len(d), d[0], d[-1])
d.appendleft(0)
print(list(d))
d[1] = 9
print(list(d), d.pop(), d.popleft(), list(d), bool(d))
d.extend("ab")
print(list(d))
e = deque((), 0)
e.append(1)
print(len(e), bool(deque((), 2)))
for bad in (lambda: deque((), -1), lambda: deque((), 2).pop(), lambda: deque((), 2).popleft()):
    try:
        bad()
    except (ValueError, IndexError) as ex:
        print(type(ex).__name__)

P = namedtuple("P", "x y")
p = P(1, 2)
print(p, P(1, y=2).y, p[1], p.x, len(p), list(p), p == (1, 2), (1, 2) == p, "%d-%d" % p)
print(isinstance(p, tuple), isinstance(p, P), type(p).__name__)
for bad in (lambda: P(1), lambda: P(1, x=2), lambda: P(1, z=2), lambda: P(1, 2, 3)):
    try:
        bad()
    except TypeError:
        print("TypeError")
try:
    p.x = 3
except AttributeError:
    print("AttributeError")
Q = namedtuple("Q", ["a", "b"])
print(Q(b=2, a=1), namedtuple("E", "")())
o = OrderedDict()
o["z"] = 1
o["a"] = 2
print(list(o.keys()))

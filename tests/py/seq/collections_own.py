# deque, namedtuple and the getitem iterator: where this system's rules
# differ from CPython's.
from collections import deque, namedtuple


def attempt(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e.args)


# A third argument of 1 makes a full deque refuse new items.
d = deque((), 3, 1)
for i in range(3):
    d.append(i)
attempt(lambda: d.append(3))
attempt(lambda: d.appendleft(3))
print(list(d))
attempt(lambda: deque([1, 2, 3, 4], 3, 1))
attempt(lambda: deque([1]))
attempt(lambda: deque((), -1))
attempt(lambda: deque((), 1).pop())
print(repr(deque((), 1))[:6])
# Field names in one string are separated by white space only; names are
# not checked.
print(namedtuple("P", "x,y")(1))
print(namedtuple("P", ["a", "a"])(1, 2).a)
P = namedtuple("P", "x y")
attempt(lambda: P(1))
attempt(lambda: P(1, x=2))
attempt(lambda: P(1, z=2))


def set_field():
    P(1, 2).x = 3


attempt(set_field)


# Only exactly IndexError or StopIteration ends iteration over __getitem__.
class MyIndexError(IndexError):
    pass


class Seq:
    def __getitem__(self, i):
        if i >= 2:
            raise MyIndexError
        return i


attempt(lambda: list(Seq()))

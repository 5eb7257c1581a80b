# Every statement form, printing what it did; output must equal CPython's.

# expression statements, assignments, augmented assignment
"a docstring-like constant does nothing"
42
x = y = z = [0]
x.append(1)
print(x is y is z, x)
a, b = 1, 2
a, b = b, a
print(a, b)
a, b, c = "xyz"
a, b, c = c, b, a
print(a, b, c)
first, *middle, last = range(6)
print(first, middle, last)
*head, tail = [1, 2]
print(head, tail)
[p, (q, r)] = [1, (2, 3)]
print(p, q, r)
[] = ()
(s,) = [7]
print(s)
ann: int = 5
print(ann)
counter = {"n": 1}
counter["n"] += 10
counter["n"] *= 2
print(counter["n"])
class Box:
    pass
box = Box()
box.v = 3
box.v **= 3
box.v -= 1
box.v //= 2
box.v %= 7
box.v <<= 2
box.v >>= 1
box.v |= 1
box.v &= 0xFF
box.v ^= 0x10
print(box.v)
items = [1, 2, 3, 4, 5]
items[1:3] = [20, 30, 40]
items[0] -= 100
print(items)

# del
d = {"k": 1, "j": 2}
del d["k"]
print(sorted(d))
del items[0], box.v
print(items, hasattr(box, "v"))
gone = 1
del gone
try:
    gone
except NameError:
    print("gone is unbound")

# pass, if / elif / else
for n in range(5):
    if n == 0:
        pass
    elif n == 1:
        print("one")
    elif n % 2:
        print("odd", n)
    else:
        print("even", n)

# while with break, continue and else
i = 0
while i < 10:
    i += 1
    if i % 3:
        continue
    if i > 7:
        break
    print("while", i)
else:
    print("not reached")
while i < 12:
    i += 1
else:
    print("while else", i)

# for: counted ranges, generic iterables, else, nested break
for i in range(3):
    print("range", i)
for i in range(10, 0, -4):
    print("down", i)
step = 3
for i in range(1, 10, step):
    print("step", i)
for i in range(3):
    i = 99
print("last", i)
for i in range(2):
    pass
else:
    print("range else", i)
for ch in "ab":
    for k in range(3):
        if k == 1:
            break
        print(ch, k)
    else:
        print("no")
for key, value in sorted({"b": 2, "a": 1}.items()):
    print(key, value)

# try / except / else / finally
def attempt(kind):
    log = []
    try:
        log.append("try")
        if kind == "value":
            raise ValueError("bad")
        if kind == "key":
            raise KeyError("k")
        if kind == "return":
            return log + ["returned"]
    except ValueError as e:
        log.append("value " + str(e))
    except (KeyError, IndexError):
        log.append("key or index")
    else:
        log.append("else")
    finally:
        log.append("finally")
    return log
for kind in ("value", "key", "return", "none"):
    print(attempt(kind))
try:
    try:
        raise TypeError("inner")
    finally:
        print("inner finally")
except TypeError as e:
    print("outer caught", e)
try:
    raise ValueError
except:
    print("bare except")
err = "kept"
try:
    raise ValueError("x")
except ValueError as err:
    pass
print("err" in dir())

# raise forms
try:
    try:
        {}["missing"]
    except KeyError as e:
        raise RuntimeError("wrapped") from e
except RuntimeError as e:
    print(e, type(e.__cause__).__name__)
def reraise():
    try:
        raise IndexError("first")
    except IndexError:
        raise
try:
    reraise()
except IndexError as e:
    print("re-raised", e)

# with, several items, exceptions through it
class Ctx:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow
    def __enter__(self):
        print("enter", self.name)
        return self.name.upper()
    def __exit__(self, kind, value, tb):
        print("exit", self.name, kind.__name__ if kind else None)
        return self.swallow
with Ctx("a") as A, Ctx("b") as B:
    print("inside", A, B)
with Ctx("c", swallow=True):
    raise ValueError("swallowed")
try:
    with Ctx("d"):
        raise ValueError("escapes")
except ValueError as e:
    print("escaped", e)
for n in range(3):
    with Ctx("loop"):
        if n == 1:
            break

# def, return, lambda, decorators, class
def deco(tag):
    def wrap(f):
        def inner(*args, **kwargs):
            return tag + ":" + str(f(*args, **kwargs))
        return inner
    return wrap
@deco("outer")
@deco("inner")
def add(a, b=10, *rest, scale=1, **opts):
    return (a + b + sum(rest)) * scale + len(opts)
print(add(1))
print(add(1, 2, 3, 4, scale=2, x=1, y=2))
square = lambda v: v * v
print(square(7), (lambda *a, **k: (a, sorted(k)))(1, 2, z=3))
class Base:
    kind = "base"
    def hello(self):
        return "hello from " + self.kind
class Derived(Base):
    kind = "derived"
    def hello(self):
        return super().hello() + "!"
print(Derived().hello(), Derived.__name__)

# global and nonlocal
total = 0
def bump():
    global total
    total += 5
bump()
bump()
print(total)
def make_counter():
    count = 0
    def step():
        nonlocal count
        count += 1
        return count
    return step
step = make_counter()
step()
print(step())

# yield statement, yield from, generators
def gen():
    yield 1
    got = yield 2
    print("got", got)
    yield from range(3, 5)
    return "end"
g = gen()
print(next(g), next(g), g.send("sent"), next(g))
try:
    next(g)
except StopIteration as stop:
    print("stop", stop.value)

# import forms
import sys
import sys as system
from sys import argv as arguments, maxsize
print(system is sys, type(arguments).__name__, maxsize > 0)

# assert
assert True
try:
    assert 1 > 2, "one is not greater"
except AssertionError as e:
    print("assert:", e)

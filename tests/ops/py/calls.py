# Calls with starred iterables and double-starred mappings, closures, cells
# and bound methods.
def f(*args, **kwargs):
    return args, sorted(kwargs.items())

def gen(n):
    for i in range(n):
        yield i

print(f(1, *[2, 3], 4, *range(2)))
print(len(f(*gen(500))[0]))
lst = [1, 2]

def growing():
    for i in range(3):
        lst.extend([10 * i, 10 * i + 1])
        yield i

print(f(*growing(), *lst))
d = {"a": 1}
print(f(*gen(2), **d))
print(f(x=1, **{"y": 2}, z=3))

class Mapping:
    def keys(self):
        return ["p", "q"]
    def __getitem__(self, key):
        return key * 2

print(f(**Mapping()))
try:
    f(**{1: 2})
except TypeError:
    print("non-string keyword: TypeError")
try:
    f(*5)
except TypeError:
    print("starred int: TypeError")
not_callable = 5
try:
    not_callable()
except TypeError:
    print("calling an int: TypeError")

def outer():
    x = 1
    def inner(y):
        nonlocal x
        x += y
        return x
    return inner

g = outer()
print(g(1), g(10), g.__name__)

class C:
    def m(self):
        return self

c = C()
print(c.m == c.m, c.m is c.m, hash(c.m) == hash(c.m), c.m() is c)
print(C().m == C().m)
try:
    list.append((), 1)
except TypeError:
    print("list.append on a tuple: TypeError")

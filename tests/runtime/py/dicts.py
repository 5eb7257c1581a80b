# Dicts and views.
d = {1: 2}
print(d, d.keys(), d.values(), d.items(), len(d), 1 in d, 2 in d)
print(d.get(9), d.get(9, 0), d.setdefault(3, 4), d[3], d.pop(1), d.pop(1, 7))
try:
    d.pop(1)
except KeyError as e:
    print(repr(e))
d = {'k': 1}
print(d.popitem())
try:
    d.popitem()
except KeyError as e:
    print(e)
d.update([(1, 2)], k=3)
print(d[1], d['k'], len(d))
try:
    d.update([(1, 2, 3)])
except ValueError as e:
    print(e)
e = {} | [(5, 6)]
print(e)
e |= {7: 8}
print(len(e), e[7])
print(dict([('a', 1)]), dict(a=1), dict({1: 2}))
print(dict([[1, 2], "ab", (3, 4)]), dict((i, i * i) for i in range(3)))
for bad in ([(1,)], [[1, 2, 3]], [(1, 2), ()]):
    try:
        dict(bad)
    except ValueError as e:
        print(e)
v = d.values()
print(1 in d.keys(), hash(v) == hash(v))
try:
    hash(d.keys())
except TypeError:
    print('TypeError')
try:
    hash({})
except TypeError:
    print('TypeError')
d = {1: 1, 2: 2}
for k in d:
    d.clear()
    d[1] = 1
print('iteration survives clear and refill')
c = d.copy()
c[5] = 5
print(len(d), len(c))
del c[5]
try:
    del c[5]
except KeyError as e:
    print(repr(e))

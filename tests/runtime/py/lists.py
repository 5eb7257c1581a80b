# Lists: methods, slices, sort and operators.
l = [0, 1, 2]
l.insert(-100, 'front')
l.insert(100, 'back')
print(l)
print(l.index(2), l.count(1))
l.remove('front')
l.reverse()
print(l, l.pop(0), l)
l = [0, 1, 2]
l[1:2] = ['x', 'y', 'z']
print(l, len(l))
l = [0, 1, 2]
del l[0:2]
print(l)
l = [0, 1, 2, 3, 4]
print(l[::2], l[::-2], l[-1], l[1:3])
try:
    del l[::2]
except NotImplementedError:
    print('NotImplementedError')
l = ['a', 'b', 'c']
l[1:2] = l
print(l)
l = [1, 3, 2]
l.sort(reverse=True)
print(l)
l = ['bbb', 'a', 'cc']
l.sort(key=len)
print(l)
print([1, 2] == (1, 2), [1, 2] < [1, 2, 3], [1, 2] * 2, [1] * -1)
try:
    [1] + (2,)
except TypeError:
    print('TypeError')
l = [1]
l += (2, 3)
print(l)
try:
    [].pop()
except IndexError as e:
    print(e)
try:
    [1, 2].index(3)
except ValueError as e:
    print(e)
l = [1, 2]
l.extend(l)
print(l, list((1, 2)), list())
# Comparisons of sequences and sorts, small ints next to other numbers.
pairs = [((1, 2), (1, 3)), ((1, -5), (1, -5)), ((2,), (1, 9)), ((0, 2**40), (0, 1)), ((1, 2.5), (1, 2)),
         ((True, 1), (1, 1)), ((-3, 'a'), (-3, 'b')), ([4, -1], [4, -2]), ((7, 1), (7,))]
for a, b in pairs:
    print(a < b, a <= b, a > b, a >= b, a == b, a != b)
l = [5, -3, 0, 2**31, -2**30, 7, 5, 1.5, -(2**40), 3]
print(sorted(l), sorted(l, reverse=True), sorted([(x % 3, x) for x in l if x < 100]))
# Sorts of every shape: in order, reversed, organ pipe, sawtooth, few
# distinct values and scattered, with and without key and reverse.  The
# result must be in order and hold each item as often as before.
def lcg(n):
    s, out = 7, []
    for _ in range(n):
        s = (s * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(s >> 12)
    return out
shapes = {'up': lambda n: list(range(n)), 'down': lambda n: list(range(n, 0, -1)),
          'pipe': lambda n: list(range(n // 2)) + list(range(n - n // 2, 0, -1)),
          'saw': lambda n: [i % 50 for i in range(n)], 'few': lambda n: [i * 7 % 3 for i in range(n)],
          'scatter': lcg}
ways = [({}, lambda x: x, False), ({'reverse': True}, lambda x: x, True),
        ({'key': lambda x: -x}, lambda x: -x, False), ({'key': lambda x: x % 7, 'reverse': True}, lambda x: x % 7, True)]
def counts(items):
    c = {}
    for x in items:
        c[x] = c.get(x, 0) + 1
    return c
for name, make in sorted(shapes.items()):
    bad = []
    for n in (2, 17, 100, 3000):
        for kw, key, rev in ways:
            data = make(n)
            out = sorted(data, **kw)
            ks = [key(x) for x in out]
            ordered = all((ks[i] >= ks[i + 1]) if rev else (ks[i] <= ks[i + 1]) for i in range(len(ks) - 1))
            if not ordered or counts(out) != counts(data):
                bad.append((n, kw.get('reverse', False), 'key' in kw))
    print('sort', name, bad)

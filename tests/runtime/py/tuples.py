# Tuples, attribute tuples and enumerate.
print((1,), (), (1, 'a'))
t = (1, 2, 3)
print(t[1:], t[5:], t[-1], t.index(3), t.count(3))
try:
    t[::2]
except NotImplementedError as e:
    print(e)
try:
    t[3]
except IndexError as e:
    print(e)
try:
    t[0] = 1
except TypeError:
    print('TypeError')
print((1, 2) < (1, 2, 3), (1, 2) == (1, 2), t + (4,), t * 2, t * 0, () * 5)
try:
    (1,) < [1]
except TypeError:
    print('TypeError')
print(hash((1, 'x')) == hash((1, 'x')))
print(tuple([1, 2]), tuple(), tuple(t) is t)
print(list(enumerate(['a', 'b'], 5)), list(enumerate(['a'], start=-1)))

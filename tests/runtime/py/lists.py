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

# Item reads and writes on lists and tuples with every kind of index: the
# answers and error types of CPython, for exact types and subclasses.


class L(list):
    def __getitem__(self, i):
        return ("L", i)

    def __setitem__(self, i, v):
        print("set", i, v)


class T(tuple):
    def __getitem__(self, i):
        return ("T", i)


lst = [10, 20, 30, 40]
tup = (10, 20, 30, 40)
for i in (0, 3, -1, -4, 4, -5, True, False, 1.0, "1", None, 2**30, -2**30):
    for seq in (lst, tup, L(lst), T(tup), [], ()):
        try:
            r = seq[i]
        except (IndexError, TypeError) as e:
            r = type(e).__name__
        print(r, end=" ")
    print()
for i in (0, -1, 3, 4, -5, True, 1.5):
    for seq in (list(lst), tuple(tup), L(lst)):
        try:
            seq[i] = "x"
            r = list(seq)
        except (IndexError, TypeError) as e:
            r = type(e).__name__
        print(r, end=" ")
    print()
m = [[1, 2], [3, 4]]
m[1][0] += 5
m[-1][-1] *= 2
m[0][1] = m[1][0]
print(m, m[0][-2], (m, 1)[0][1][1])
acc = 0
v = list(range(50))
for k in range(-50, 50):
    v[k] = v[k] + k
    acc += v[k] * (k % 7)
print(acc, v[::10])
for i in (0, -1, 2, 5, -6, True):
    d = list(range(5))
    try:
        del d[i]
        r = d
    except IndexError as e:
        r = type(e).__name__
    print(r, end=" ")
print()

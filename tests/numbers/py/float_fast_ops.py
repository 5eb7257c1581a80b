# Arithmetic and comparisons of floats with floats and small ints, the pairs
# the interpreter loop does in line, next to the types it leaves to the
# operator dispatch (bools, long ints, subclasses, objects with hooks): every
# result, sign of zero, NaN and error must be the dispatch's own.
inf = float('inf')
nan = float('nan')
values = [0.0, -0.0, 1.5, -2.25, 3, -7, 0, 1e-30, 3e38, inf, -inf, nan, 1073741823, -1073741824, 16777217]


def show(x):
    return repr(x) + ' ' + type(x).__name__


ops = [
    ('+', lambda a, b: a + b), ('-', lambda a, b: a - b), ('*', lambda a, b: a * b), ('/', lambda a, b: a / b),
    ('<', lambda a, b: a < b), ('>', lambda a, b: a > b), ('<=', lambda a, b: a <= b),
    ('>=', lambda a, b: a >= b), ('==', lambda a, b: a == b), ('!=', lambda a, b: a != b),
]
for name, op in ops:
    row = []
    for a in values:
        for b in values:
            if type(a) is int and type(b) is int and name != '/':
                continue
            try:
                row.append(show(op(a, b)))
            except ZeroDivisionError as e:
                row.append('ZeroDivisionError: ' + str(e))
    print(name, ' | '.join(row))

# In-place forms on a float variable and on a small-int variable.
x = 1.5
x += 2
x -= 0.25
x *= -4
x /= 3
print(x)
n = 7
n += 0.5
n -= 1
n *= 2.0
n /= 4
print(n)
n = 10
n /= 4
print(n, 7 / 7, -1 / 3, 1073741823 / 1, 0 / -5)
for f in (lambda: 1 / 0, lambda: 1.0 / 0, lambda: 1 / 0.0, lambda: -0.0 / -0.0):
    try:
        f()
    except ZeroDivisionError as e:
        print('ZeroDivisionError:', e)
for f in (lambda: 1.5 + 'a', lambda: 'a' * 1.5, lambda: None < 1.5, lambda: [1] * 2.0):
    try:
        f()
    except TypeError as e:
        print('TypeError:', e)


# Types the loop leaves to the dispatch.
class F(float):
    def __add__(self, other):
        return 'F.__add__'

    def __radd__(self, other):
        return 'F.__radd__'

    def __lt__(self, other):
        return 'F.__lt__'

    def __eq__(self, other):
        return 'F.__eq__'


class Plain(float):
    pass


class Num:
    def __radd__(self, other):
        return 'Num.__radd__'

    def __rtruediv__(self, other):
        return 'Num.__rtruediv__'


f = F(2.5)
print(f + 1.0, 1.0 + f, f + 1, 1 + f, f < 1.0, f == 2.5, 2.5 == f)
p = Plain(2.5)
print(show(p + 1.0), show(1.0 + p), show(p * 2), show(p / 2), p < 3.0, p > 3, p == 2.5, 2.5 != p)
print(1.5 + Num(), 1.5 / Num(), 3 + Num())
print(show(True + 1.5), show(1.5 * False), show(1.5 / True), True < 1.5, 1.0 == True, 0.0 != False)
print(show(2 ** 40 + 0.5), show(0.5 * 2 ** 40), show(2 ** 40 / 2.0), 2 ** 40 > 1e12, 1e12 < 2 ** 40)
print(show(1.5 + (1 + 2j)), show(2 * (1 + 2j)), show((1 + 2j) * 2.0), 1.0 == 1 + 0j)

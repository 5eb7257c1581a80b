# Arithmetic and comparisons of small ints at the edges of their range,
# where results leave it and must become long ints with the right value.
edges = [0, 1, -1, 7, -7, 46341, -46341, 2**29, -(2**29), 2**30 - 1, -2**30]
for a in edges:
    row = []
    for b in edges:
        row.append((a + b, a - b, a * b, a & b, a | b, a ^ b, a < b, a >= b))
        if b:
            row.append((a // b, a % b))
    print(a, sum(sum(t) for t in row))
x = 2**30 - 1
x += 1
y = -2**30
y -= 1
z = -2**30
z //= -1
w = 46341
w *= w
print(x, y, z, w, type(x).__name__)
# Shifts: counts from 0 past the word's width, results that leave the small
# range, and negative counts.
for a in [0, 1, -1, 5, -5, 2**29 - 1, 2**29, -(2**29), -(2**29) - 1, 2**30 - 1, -2**30]:
    row = []
    for b in [0, 1, 2, 29, 30, 31, 32, 33, 63, 100]:
        row.append((a << b, a >> b))
    v = a
    v <<= 3
    v >>= 40
    print(a, row, v)
for a, b in [(1, -1), (-1, -31), (0, -2**30)]:
    for f in (lambda: a << b, lambda: a >> b):
        try:
            f()
        except ValueError as e:
            print('ValueError:', e)

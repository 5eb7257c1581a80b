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

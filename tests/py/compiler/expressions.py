# Expression forms; output must equal CPython's.

a, b, c = 3, 5, 7
print(a + b * c, (a + b) * c, a - b - c, a ** 2 ** 2, -a ** 2, ~a, +a)
print(c // a, c % a, -c // a, -c % a, 2 << 4, 256 >> 3, a & b, a | b, a ^ b)
print(1 << 40, 12345678901234567890 * 3)
print(a < b < c, a < b > c, a == 3 != 4, 1 < 2 < 3 < 4 < 5, 5 > 4 > 6 > 1)
calls = []
def side(v):
    calls.append(v)
    return v
print(side(1) < side(2) < side(0) < side(5), calls)
print(a is a, a is not None, a in [1, 3], a not in (1, 3), "b" in "abc")
print(not a, not 0, a and b, 0 and b, a or b, 0 or b, None or 0 or "")
print(a if b > c else c, "yes" if a else "no")
print((), (a,), (a, b), [], [a], [a, b], {}, {a: b}, sorted({a, b, c}))
print({1: side("v1"), 2: side("v2")}[2], calls[-2:])
print("abcdef"[1:4], "abcdef"[:2], "abcdef"[4:], "abcdef"[:], [0, 1, 2, 3, 4][::2], [0, 1, 2, 3][::-1])
print([0, 1, 2, 3, 4][1:4:2], (1, 2, 3)[-1], "x"[0])
t = (1, 2, 3)
def f(*args, **kwargs):
    return args, sorted(kwargs.items())
print(f(*t), f(0, *t, 4), f(*t, *t), f(x=1, **{"y": 2}), f(*[], **{}))
print(f(1, *t, k=2, **{"m": 3}))
print(sum(v for v in range(3)), sorted(v * 2 for v in (3, 1, 2)))
class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y
    def moved(self, dx, dy=0):
        return Point(self.x + dx, self.y + dy)
p = Point(1, 2).moved(3).moved(dy=4, dx=1)
print(p.x, p.y)
print([x * y for x in range(1, 4) for y in range(x)])
print(len([None] * 3), "ab" * 2, [1, 2] + [3])
s = "text"
print(s.upper(), s.replace("t", "T").lower(), "-".join(["a", "b"]))
print((lambda: (yield))() is not None)
nested = {"k": [1, {"n": (2, 3)}]}
print(nested["k"][1]["n"][1])
print(f"{a}+{b}={a + b}", f"{s!r:>8}", f"{'x' * 3}")
big = 2 ** 100
print(big, big // 3, -big)
print(divmod(17, 5), abs(-4), min(3, 1, 2), max([4, 9, 2]))

# Small-int arithmetic at the edges of the small range, division and modulo
# signs, shifts, powers and comparisons across number types.
MAX = 2**30 - 1
MIN = -(2**30)

print(MAX + 1, MAX + 1 - 1, MIN - 1, MIN - 1 + 1)
print(-MIN, abs(MIN), ~MAX, -(-MIN) == MIN)
x = MAX
x += 1
print(x, type(x).__name__)
print(1 << 30, 1 << 29, 0 << 40, 5 << 32, -1 << 31, -1 >> 100, 7 >> 40)
print(2**16 * 2**16, 46341 * -46341, 2**40, 3**20, (-3)**3, 0**0, 7**0, 2**-1)
print(7 // -2, -7 // 2, -7 // -2, 7 % -2, -7 % 2, -7 % -2, divmod(7, -2), divmod(-7, 2))
print(MIN // -1, divmod(MIN, -1), 7 / 2, -1 / 4)
print(-1 & 255, MIN | MAX, 5 ^ 3, ~0)
for expr in ("1 / 0", "1 // 0", "1 % 0", "divmod(1, 0)", "1 << -1", "1 >> -1", "1 @ 2"):
    try:
        eval(expr)
    except Exception as e:
        print(expr, type(e).__name__)
print(1 == 1.0, 1 == True, 1 == "1", 1 < 0.5, 1 + 0.5, True + True, 3 * False)
print(1 < 2, 2 <= 2, -1 > 0, 3 >= 4, 1 != 2)
for a, b in (("'a'", "1"), ("1", "None"), ("[]", "()")):
    try:
        eval(a + " < " + b)
    except TypeError:
        print(a, "<", b, "TypeError")
print(2 in [1, 2], 5 in (1, 2), "b" in "abc")
try:
    1 in 2
except TypeError:
    print("1 in 2 TypeError")

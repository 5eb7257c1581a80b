# Single-precision floats and complex numbers: printing, arithmetic with its
# signs of zero, powers, conversions and the error texts.
inf = float('inf')
nan = float('nan')
print(float(), float(' -1.5 '), float('INF'), float('-Infinity'), float('nan'), float(b'2'), float(2 ** 100))
print(1.0, 0.1, 1e16, 1e15, 1e10, 1e-5, 0.0001, -0.0, 123.5, 16777216.0, 1 / 3, 1e38, -inf, nan)
print(7.0 // 2, -7.0 // 2, 7.0 % -2, -0.0 % 5, 0.0 % -5, divmod(-7.5, 2), 2 ** -1, 2.5 * 4)
print(0.0 ** 0, 0.0 ** -inf, (-8.0) ** 2.0, type((-8.0) ** (1 / 3)) is complex)
print(nan == nan, 16777217 == 16777216.0, abs(-0.0), -(0.0), bool(nan), bool(0.0), 1.5 < 2, 2 ** 40 > 1e12)
print(int(2.9), int(-2.9), int(-0.0), int(1e30), hash(1.5), hash(-2.0), hash(1e10), hash(3 + 0j) == hash(3))
print((1 + 2j) * (3 - 1j), complex('1+2j'), complex(1, 2j), complex(2j, 3), complex(1.5, -0.5), complex())
print(abs(3 + 4j), (1 + 2j).real, (1 + 2j).imag, 0j ** 0, 0j ** 2, (1 + 2j) - 1, -(1 + 2j), (1 + 2j) / 2)
for f in (lambda: 1.0 / 0, lambda: 1.0 // 0.0, lambda: 1.0 % 0, lambda: 0.0 ** -1, lambda: (1 + 2j) / 0,
          lambda: 0j ** -1, lambda: 0j ** 1j):
    try:
        f()
    except ZeroDivisionError as e:
        print('ZeroDivisionError:', e)
for f in (lambda: (1 + 1j) // 1, lambda: complex(None), lambda: float(None)):
    try:
        f()
    except TypeError as e:
        print('TypeError:', e)
for f in (lambda: ~1.5, lambda: (1 + 2j) < 1):
    try:
        f()
    except TypeError:
        print('TypeError')
for f in (lambda: int(inf), lambda: int(nan)):
    try:
        f()
    except (OverflowError, ValueError) as e:
        print(type(e).__name__ + ':', e)
for f in (lambda: float('1j'), lambda: complex('x')):
    try:
        f()
    except ValueError:
        print('ValueError')
try:
    (1 + 2j).real = 5
except AttributeError:
    print('AttributeError')

# Long-int arithmetic on numbers of random and edge-case sizes (all-ones,
# powers of two, both signs), up to several thousand bits, digested so the
# expected output stays short; CPython prints the same apart from the error
# type noted below.
state = 12345


def rnd(bits):
    global state
    v = 0
    for _ in range((bits + 29) // 30):
        state = (state * 1103515245 + 12345) % 2147483648
        v = (v << 30) | (state >> 1)
    v >>= (bits + 29) // 30 * 30 - bits
    return v


def rnum(maxbits):
    global state
    state = (state * 1103515245 + 12345) % 2147483648
    bits = 1 + state % maxbits
    kind = state % 7
    if kind == 0:
        v = (1 << bits) - 1
    elif kind == 1:
        v = 1 << bits
    elif kind == 2:
        v = ((1 << bits) - 1) ^ (1 << (bits // 2))
    else:
        v = rnd(bits)
    if state % 3 == 0:
        v = -v
    return v


acc = {'add': 0, 'sub': 0, 'mul': 0, 'div': 0, 'mod': 0, 'str': 0, 'pow': 0, 'shift': 0, 'bits': 0}
for n in range(3000):
    a = rnum(1500 if n % 10 else 6000)
    b = rnum(1500 if n % 5 else 4000)
    acc['add'] = (acc['add'] * 31 + (a + b)) % (1 << 200)
    acc['sub'] = (acc['sub'] * 31 + (a - b) + (b - a)) % (1 << 200)
    acc['mul'] = (acc['mul'] * 31 + a * b) % (1 << 200)
    if b:
        q, r = divmod(a, b)
        assert q * b + r == a
        acc['div'] = (acc['div'] * 31 + q) % (1 << 200)
        acc['mod'] = (acc['mod'] * 31 + r) % (1 << 200)
    s = str(a)
    acc['str'] = (acc['str'] * 31 + len(s) + sum(ord(c) for c in s[-30:]) + int(s[:20])) % (1 << 200)
    acc['shift'] = (acc['shift'] * 31 + (a >> (n % 97)) + (a << (n % 53))) % (1 << 200)
    acc['bits'] = (acc['bits'] * 31 + (a & b) + 3 * (a | b) + 5 * (a ^ b) + 7 * (a & (b >> 100))) % (1 << 200)
    if n % 50 == 0:
        acc['pow'] = (acc['pow'] * 31 + (a % 1000) ** (n % 300)) % (1 << 200)
        print(n, str(a * b)[:40], str(a * b)[-40:], hex(a + b)[-30:])
for k in sorted(acc):
    print(k, acc[k])
# Exact boundaries of the word loops: lengths around multiples of 4 digits.
for bits in range(1, 400, 7):
    x = (1 << bits) - 1
    y = (1 << (bits + 16)) + 1
    m = (1 << 127) - 1
    print(bits, (x + x) % m, (x + y) % m, (y - x) % m, (x - y) % m, (x * y) % m, (y // (x + 1)) % m, y % (x + 2) % m,
          str(x * x)[-10:])
# Values at the machine word's edges: products of up to four digits, and
# the conversions that must tell a 32-bit value from a longer one (this
# system raises OverflowError where a value does not fit).
for v in (2**30 - 1, 2**30, 2**31 - 1, 2**31, -2**31, -2**31 - 1, 2**32 - 1, 2**32, 2**48 + 5, -2**48):
    try:
        r = [1, 2][v]
    except (IndexError, OverflowError) as e:
        r = type(e).__name__
    print(v, r, v * v, v * 65537, (v & 0xFFFFFFFF) * (v | 1), v ^ -1, (v * 3) // 3 == v)
# Quotient steps whose estimate from the divisor's top bits is one too large
# (the divisor's low bits all ones, the dividend just below a multiple), and
# divisors of one to four digits.
m = (1 << 127) - 1
for bits in (48, 63, 64, 65, 80, 127, 128, 129, 200, 513):
    d = (0xB5 << bits) | ((1 << bits) - 1)
    digest = 0
    for q in (1, 2, 0xFFFF, 0x10000, 0xFFFFFFFF, 0x123456789ABCDEF, (1 << 64) - 1, (1 << 200) + 12345):
        for n in (q * d - 1, q * d, q * d + d - 1, -(q * d - 1)):
            a, b = divmod(n, d)
            c, e = divmod(n, -d)
            assert a * d + b == n and c * -d + e == n
            for v in (a, b, c, e, n // (d >> 40 or 1), n % ((d >> 40) + 7)):
                digest = (digest * 1000003 + v) % m
    print(bits, digest)
# Text in every base the conversion serves, with grouping, at lengths around
# a whole number of division passes.
for e in (18, 19, 20, 37, 38, 39, 57, 100, 400):
    for n in (10 ** e - 1, 10 ** e, 7 ** e, -(3 ** e) - 1):
        t = str(n)
        print(len(t), t[:25], t[-25:], hex(n)[-30:], oct(n)[:30], bin(n)[-40:], '{:,}'.format(n)[-40:],
              '{:_x}'.format(n)[:30])

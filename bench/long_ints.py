# Long-integer arithmetic: factorials, big Fibonacci numbers, powers,
# multiplication, floor division and remainder of numbers far beyond the
# machine word, and their conversion to decimal text.


def factorial(n):
    result = 1
    for i in range(2, n + 1):
        result *= i
    return result


def big_fib(n):
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b
    return a


def digit_sum(n):
    return sum(int(c) for c in str(n))


def pi_digits(count):
    # Machin's formula in fixed point: pi = 16 atan(1/5) - 4 atan(1/239).
    scale = 10 ** (count + 10)

    def arctan_inv(x):
        total = term = scale // x
        x2 = x * x
        k = 1
        sign = -1
        while term:
            term //= x2
            total += sign * (term // (2 * k + 1))
            sign = -sign
            k += 1
        return total

    pi = 16 * arctan_inv(5) - 4 * arctan_inv(239)
    return pi // 10 ** 10


total = 0
for n in range(1000, 1240):
    f = factorial(n)
    total += digit_sum(f) + f % 1000000007 + len(str(f))
print("factorial", total)
total = 0
for n in range(10000, 11500, 10):
    g = big_fib(n)
    total += digit_sum(g) + g % 999999937
print("fibonacci", total)
total = 0
for n in range(3000, 4200, 400):
    p = pi_digits(n)
    total += digit_sum(p) + int(str(p)[-12:])
print("pi", total)
total = 0
for k in range(700):
    x = 3 ** (2000 + k)
    y = 7 ** (1000 - k) + 12345
    total += digit_sum(x // y) + digit_sum(x % y) + (x * y) % 1000003 + (x - y * y < 0)
print("divmod", total)

# Digits of pi by an unbounded spigot: every digit takes products and floor
# divisions of integers that grow to thousands of digits.


def pi_digits(count):
    q, r, t, k, n, l = 1, 0, 1, 1, 3, 3
    digits = []
    while len(digits) < count:
        if 4 * q + r - t < n * t:
            digits.append(n)
            q, r, t, k, n, l = 10 * q, 10 * (r - n * t), t, k, (10 * (3 * q + r)) // t - 10 * n, l
        else:
            q, r, t, k, n, l = q * k, (2 * q + r) * l, t * l, k + 1, (q * (7 * k + 2) + r * l) // (t * l), l + 2
    return digits


digits = pi_digits(3000)
text = "".join(str(d) for d in digits)
print(text[:20], text[-20:])
print("sum", sum(digits), "sevens", text.count("7"))

# Float arithmetic: the spectral norm of an infinite matrix, a midpoint-rule
# integral, a polynomial evaluated by Horner's rule and Newton's square
# roots.  Results are printed to three significant digits, coarse enough
# to agree between single and double precision.


def eval_a(i, j):
    return 1.0 / ((i + j) * (i + j + 1) / 2 + i + 1)


def mul_av(v, out):
    n = len(v)
    for i in range(n):
        s = 0.0
        for j in range(n):
            s += eval_a(i, j) * v[j]
        out[i] = s


def mul_atv(v, out):
    n = len(v)
    for i in range(n):
        s = 0.0
        for j in range(n):
            s += eval_a(j, i) * v[j]
        out[i] = s


def spectral_norm(n):
    u = [1.0] * n
    v = [0.0] * n
    tmp = [0.0] * n
    for _ in range(6):
        mul_av(u, tmp)
        mul_atv(tmp, v)
        mul_av(v, tmp)
        mul_atv(tmp, u)
    vbv = 0.0
    vv = 0.0
    for i in range(n):
        vbv += u[i] * v[i]
        vv += v[i] * v[i]
    return (vbv / vv) ** 0.5


def integral(steps, rounds):
    # The integral of 4 / (1 + x^2) over [0, 1] is pi; short sums, averaged,
    # keep single precision's rounding error far below the digits printed.
    h = 1.0 / steps
    result = 0.0
    for _ in range(rounds):
        total = 0.0
        for i in range(steps):
            x = (i + 0.5) * h
            total += 4.0 / (1.0 + x * x)
        result += total * h
    return result / rounds


def horner(points, rounds):
    # The mean of a polynomial over [-0.5, 0.5), sampled at `points` points.
    coeffs = [0.5, -1.25, 2.0, 0.75, -0.125, 0.0625]
    result = 0.0
    for _ in range(rounds):
        total = 0.0
        for k in range(points):
            x = k / points - 0.5
            y = 0.0
            for c in coeffs:
                y = y * x + c
            total += y
        result += total / points
    return result / rounds


def newton_roots(count, rounds):
    # The mean square root of 1 .. count, each from ten Newton steps.
    result = 0.0
    for _ in range(rounds):
        total = 0.0
        for n in range(1, count + 1):
            x = n * 0.5 + 1.0
            for _ in range(10):
                x = 0.5 * (x + n / x)
            total += x
        result += total / count
    return result / rounds


print("spectral", "%.3g" % spectral_norm(250))
print("integral", "%.3g" % integral(1000, 1200))
print("horner", "%.3g" % horner(1000, 1000))
print("newton", "%.3g" % newton_roots(1000, 400))

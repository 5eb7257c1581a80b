# math: the domain table (NaN or infinity that the arguments did not bring
# raises), logarithms with a base, rounding to ints, and the float splitting
# functions.
import math

nan = float("nan")
inf = float("inf")


def show(label, fn, *args):
    try:
        print(label, fn(*args))
    except Exception as e:
        print(label, type(e).__name__ + ":", e)


for label, fn, args in [
    ("sqrt(-1)", math.sqrt, (-1,)),
    ("sqrt(nan)", math.sqrt, (nan,)),
    ("sqrt(4)", math.sqrt, (4,)),
    ("log(0)", math.log, (0,)),
    ("log(-1)", math.log, (-1,)),
    ("log(nan)", math.log, (nan,)),
    ("log(8, 2)", math.log, (8, 2)),
    ("log(2, 0)", math.log, (2, 0)),
    ("log(2, 1)", math.log, (2, 1)),
    ("acos(2)", math.acos, (2,)),
    ("asin(-2)", math.asin, (-2,)),
    ("exp(100)", math.exp, (100,)),
    ("exp(inf)", math.exp, (inf,)),
    ("exp(-inf)", math.exp, (-inf,)),
    ("sin(nan)", math.sin, (nan,)),
    ("sin(inf)", math.sin, (inf,)),
    ("pow(10, 100)", math.pow, (10, 100)),
    ("pow(-8, 0.5)", math.pow, (-8, 0.5)),
    ("pow(inf, 2)", math.pow, (inf, 2)),
    ("pow(2, 10)", math.pow, (2, 10)),
    ("fmod(1, 0)", math.fmod, (1, 0)),
    ("fmod(-7, 3)", math.fmod, (-7, 3)),
    ("atan2(1, 1) * 4", lambda y, x: math.atan2(y, x) * 4, (1, 1)),
    ("copysign(3, -0.0)", math.copysign, (3, -0.0)),
    ("copysign(-2, 1)", math.copysign, (-2, 1)),
    ("fabs(-2.5)", math.fabs, (-2.5,)),
    ("fabs(-inf)", math.fabs, (-inf,)),
    ("sqrt('x')", math.sqrt, ("x",)),
    ("ldexp(1, 2.5)", math.ldexp, (1, 2.5)),
]:
    show(label, fn, *args)

# Rounding answers ints; NaN and the infinities cannot become one.
for x in (-0.5, 0.5, -1.5, 2.0, float(2**31), -float(2**40)):
    print(x, math.floor(x), math.ceil(x), math.trunc(x))
for name, fn in (("floor", math.floor), ("ceil", math.ceil), ("trunc", math.trunc)):
    show(name + "(inf)", fn, inf)
    show(name + "(-inf)", fn, -inf)
    show(name + "(nan)", fn, nan)

print(math.frexp(8.0), math.frexp(-3.0), math.frexp(0.0))
print(math.modf(-2.5), math.modf(3.25), math.modf(2.0))
print(math.ldexp(0.5, 4), math.ldexp(3, -1))
print(math.isfinite(1e38), math.isfinite(inf), math.isfinite(nan))
print(math.isinf(-inf), math.isinf(3.4e38), math.isinf(nan), math.isnan(nan), math.isnan(0))
print(math.degrees(math.pi), math.radians(180))
print(math.pi, math.e)

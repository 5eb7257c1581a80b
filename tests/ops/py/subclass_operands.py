# Operands that are instances of classes derived from int, float and list:
# every operator takes them as their native value on either side, a
# subclass that defines the reflected method answers before its base, a
# hook that returns NotImplemented lets the native value answer, and each
# hook runs once.
calls = []


class I(int):
    pass


class F(float):
    pass


class Logged(int):
    # Reflected hooks that log and answer, or decline for the value 0.
    def __radd__(self, other):
        calls.append("radd %r" % (other,))
        return NotImplemented if int(self) == 0 else "radd"

    def __rsub__(self, other):
        calls.append("rsub %r" % (other,))
        return NotImplemented if int(self) == 0 else "rsub"

    def __gt__(self, other):
        calls.append("gt %r" % (other,))
        return NotImplemented if int(self) == 0 else "gt"


class Sub(Logged):
    # A subclass of a subclass: its own reflected add answers first.
    def __radd__(self, other):
        calls.append("Sub.radd %r" % (other,))
        return "Sub.radd"


class Sibling(int):
    def __radd__(self, other):
        calls.append("Sibling.radd")
        return "Sibling.radd"


class Raising(float):
    def __lt__(self, other):
        raise ValueError("from __lt__")


def show(value):
    if isinstance(value, float):
        return "%s %.6g" % (type(value).__name__, value)
    return "%s %r" % (type(value).__name__, value)


def run(expr, **names):
    del calls[:]
    try:
        result = show(eval(expr, globals(), names))
    except Exception as e:
        result = type(e).__name__
    print(expr, "->", result, calls if calls else "")


for op in ("<", ">", "<=", ">=", "==", "!=", "+", "-", "*", "/", "//", "%", "**", "&", "|", "^", "<<", ">>"):
    cases = [(4, I(6)), (I(6), 4), (3, F(2.5)), (F(2.5), 3), (2.5, I(3)), (I(3), F(4.0)), (F(4.0), I(3)),
             (True, I(2)), (I(2), True), (2**40, I(3)), (F(1.5), F(0.5))]
    if op not in ("**", "<<", ">>"):
        cases.append((I(3), 2**40))
    row = []
    for a, b in cases:
        try:
            row.append(show(eval("a %s b" % op)))
        except Exception as e:
            row.append(type(e).__name__)
    print(op, " | ".join(row))
for expr in ("divmod(7, I(2))", "divmod(I(7), 2)", "divmod(7.5, I(2))", "pow(2, I(3))", "[1, 2] * I(2)",
             "I(2) * 'ab'", "[1] + L([2])", "[1] < L([2])", "L([1]) < [2]", "(1,) < T((2,))", "'a' + S('b')",
             "'a' < S('b')", "1j + I(2)", "I(2) + 1j", "I(2) - 'a'", "'a' - I(2)", "4 @ I(2)", "None < I(2)"):
    run(expr, L=type("L", (list,), {}), T=type("T", (tuple,), {}), S=type("S", (str,), {}))

# Reflected hooks of a subclass of the left operand's type answer first;
# NotImplemented falls back to the native value, or to the left operand.
for expr in ("4 + Logged(5)", "4 + Logged(0)", "4 - Logged(5)", "4 - Logged(0)", "4 < Logged(5)", "4 < Logged(0)",
             "4.5 + Logged(5)", "4.5 < Logged(5)", "True + Logged(5)", "I(4) + Logged(5)", "I(4) < Logged(0)",
             "Logged(4) + Sub(5)", "Logged(0) + Logged(5)", "Sibling(1) + Sub(2)", "4 + Sub(5)", "Sub(4) + 4",
             "Logged(4) + Sibling(5)", "4 > Logged(5)", "4 == Logged(4)"):
    run(expr)

# Exceptions raised by a hook pass through unchanged.
for expr in ("1 > Raising(2.0)", "Raising(2.0) < 1", "1.5 < Raising(2.0)"):
    run(expr)

# A left operand's own method that declines lets the native value answer
# where the right operand's type takes it, and is not asked again.
class Declines(int):
    def __sub__(self, other):
        calls.append("sub %r" % (other,))
        return NotImplemented

    def __lt__(self, other):
        calls.append("lt %r" % (other,))
        return NotImplemented


class Plain:
    def __sub__(self, other):
        calls.append("Plain.sub")
        return NotImplemented


for expr in ("Declines(6) - 4", "Declines(6) - 4.5", "Declines(6) - I(1)", "Declines(6) - Logged(0)",
             "Declines(6) < 4", "Declines(6) < F(7.0)", "Declines(6) - 'a'", "Plain() - I(1)", "F(1.5) - Declines(1)"):
    run(expr)

# Equality: a subclass's own __eq__ answers for either side, one that
# declines lets the native values compare.
class Eq(I):
    def __eq__(self, other):
        calls.append("Eq.eq")
        return "Eq.eq"


class EqDeclines(int):
    def __eq__(self, other):
        calls.append("eq")
        return NotImplemented


for expr in ("I(4) == Eq(4)", "Eq(4) == I(4)", "4 == Eq(4)", "4 != Eq(4)", "4 == EqDeclines(4)",
             "EqDeclines(4) == 4.0", "EqDeclines(4) != 4", "1 in [EqDeclines(1)]", "F(4.0) == I(4)", "I(3) == F(3.0)",
             "{I(1): 2}[1]", "2**40 == I(2**40)"):
    run(expr)

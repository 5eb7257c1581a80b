# Every binary operator through its own opcode, plain and in place, on small
# ints at the edges of the small range, zero divisors, bools, floats, an int
# subclass with hooks of its own and a type the operator does not take: each
# must give what the general operator gives, and call each hook once.
MAX = 2**30 - 1
MIN = -(2**30)

calls = []


class Int(int):
    def __add__(self, other):
        calls.append("add")
        return "Int.__add__"

    def __iadd__(self, other):
        calls.append("iadd")
        return "Int.__iadd__"

    def __rsub__(self, other):
        calls.append("rsub")
        return "Int.__rsub__"

    def __lt__(self, other):
        calls.append("lt")
        return "Int.__lt__"

    def __gt__(self, other):
        calls.append("gt")
        return "Int.__gt__"

    def __eq__(self, other):
        calls.append("eq")
        return True


def show(value):
    if isinstance(value, float):
        return "%.6g" % value
    return repr(value)


PAIRS = [(MAX, 1), (MIN, -1), (MIN, 1), (MAX, MAX), (MIN, MIN), (MAX, MIN), (46341, 46341), (-46341, 46341),
         (MAX, -1), (MIN, -1), (7, -2), (-7, 2), (-7, -2), (0, 5), (5, 0), (True, 3), (3, False), (2.5, 2),
         (2, 0.5), (Int(6), 4), (4, Int(6)), (1, "a"), ("a", 2)]
# Shifts and powers whose results stay small enough to print.
SMALL_RIGHT = [(1, 29), (1, 30), (-1, 31), (MAX, 1), (MIN, 1), (MIN, 0), (5, 0), (1, -1), (2, -1), (True, 3),
               (Int(3), 2), (3, Int(2)), (-3, 3), (0, 0), (2.0, 3), (1, "a")]

COMPARISONS = ["<", ">", "==", "<=", ">=", "!="]
ARITHMETIC = ["|", "^", "&", "+", "-", "*", "//", "/", "%", "<<", ">>", "**"]
for op in COMPARISONS + ARITHMETIC:
    pairs = SMALL_RIGHT if op in ("<<", ">>", "**") else PAIRS
    for form in ("a %s b", "a %s= b") if op in ARITHMETIC else ("a %s b",):
        results = []
        for a, b in pairs:
            scope = {"a": a, "b": b}
            try:
                if form == "a %s b":
                    r = eval(form % op, scope)
                else:
                    exec(form % op, scope)
                    r = scope["a"]
                results.append(show(r))
            except Exception as e:
                results.append(type(e).__name__)
        print(form % op, " ".join(results))
print("hooks", calls)

# Operators the opcode leaves to the general path.
print(3 in [1, 2, 3], 3 not in (1, 2), MAX is MAX, None is not None, "ab" in "cabd")
for expr in ("1 @ 2", "[1] * 3", "'ab' * 2", "3 * 'ab'", "[1] + [2]", "(1,) < (2,)", "'%d' % 5"):
    try:
        print(expr, show(eval(expr)))
    except TypeError:
        print(expr, "TypeError")

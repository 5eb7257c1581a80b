# In-place operators on instances of classes derived from native types: a
# class without the in-place method falls back to its own plain method, then
# to the right operand's reflected one; a native base whose in-place
# operator changes the object (list, set) changes the instance itself.
calls = []


class I(int):
    def __add__(self, other):
        calls.append("I.add %r" % (other,))
        return I(int(self) + other + 100)

    def __sub__(self, other):
        calls.append("I.sub")
        return NotImplemented


class Declines(int):
    def __iadd__(self, other):
        calls.append("iadd")
        return NotImplemented


class Right(int):
    def __radd__(self, other):
        calls.append("Right.radd %r" % (other,))
        return "Right.radd"

    def __rsub__(self, other):
        calls.append("Right.rsub")
        return "Right.rsub"


class F(float):
    def __mul__(self, other):
        calls.append("F.mul")
        return "F.mul"


class T(tuple):
    def __add__(self, other):
        calls.append("T.add")
        return T(tuple(self) + other + other)


class S(str):
    def __add__(self, other):
        calls.append("S.add")
        return S(str(self) + other.upper())


class L(list):
    def __add__(self, other):
        calls.append("L.add")
        return "L.add"


class Set(set):
    pass


class Plain(int):
    pass


class Bad(int):
    def __add__(self, other):
        raise KeyError("from __add__")


def show(value):
    if isinstance(value, float):
        return "%s %.6g" % (type(value).__name__, value)
    return "%s %r" % (type(value).__name__, value)


CASES = [
    ("x = I(6); x += 4", "x"),
    ("x = I(6); x -= 4", "x"),
    ("x = I(6); x += Right(1)", "x"),
    ("x = I(6); x -= Right(1)", "x"),
    ("x = 4; x += Right(1)", "x"),
    ("x = Declines(6); x += 4", "x"),
    ("x = Declines(6); x += Right(1)", "x"),
    ("x = Plain(6); x += 4", "x"),
    ("x = Plain(6); x *= 4", "x"),
    ("x = Plain(6); x <<= Plain(2)", "x"),
    ("x = 7; x //= Plain(2)", "x"),
    ("x = F(1.5); x *= 2", "x"),
    ("x = F(1.5); x += 2", "x"),
    ("x = T((1,)); x += (2,)", "x"),
    ("x = S('a'); x += 'b'", "x"),
    ("x = L([1]); y = x; x += [2]", "x, x is y"),
    ("x = Set([1]); y = x; x |= {2}", "sorted(x), type(x).__name__, x is y"),
    ("x = Set([1, 2]); y = x; x -= {2}", "sorted(x), type(x).__name__, x is y"),
    ("x = Bad(1); x += 1", "x"),
]
for code, result in CASES:
    del calls[:]
    scope = {}
    try:
        exec(code, globals(), scope)
        print(code, "->", show(eval(result, globals(), scope)), calls if calls else "")
    except Exception as e:
        print(code, "->", type(e).__name__, calls if calls else "")

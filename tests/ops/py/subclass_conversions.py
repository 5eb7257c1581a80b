# Instances of classes derived from int, float and complex convert by their
# native value wherever a number is taken: float(), int(), complex(), the
# math functions, %-formatting, round, divmod with the instance on the
# right, indexing and range.  A conversion method the class defines itself
# answers instead (once per conversion, its exceptions passing through),
# and values that are no numbers are still refused.
import math

calls = []


class I(int):
    pass


class F(float):
    pass


class C(complex):
    pass


class S(str):
    pass


class OwnFloat(int):
    def __float__(self):
        calls.append("float")
        return 6.25


class BadFloat(float):
    def __float__(self):
        calls.append("bad")
        raise ValueError("no float today")


class Sub(I):
    pass


class NoFloat(int):
    def __float__(self):
        calls.append("none")
        return NotImplemented


def show(text):
    try:
        print(text, "->", repr(eval(text)))
    except Exception as e:
        print(text, "->", type(e).__name__)


for text in (
    "float(I(3))", "float(I(-7))", "float(F(1.5))", "float(Sub(4))", "float(I(2**40)) == 2.0**40",
    "int(F(2.5))", "int(F(-2.5))", "int(I(3))", "int(I(2**40))", "int(Sub(5))",
    "complex(I(3))", "complex(F(1.5))", "complex(C(1+2j))", "complex(I(1), F(2.0))",
    "math.sqrt(I(4))", "math.sqrt(F(2.25))", "math.floor(F(2.5))", "math.ceil(I(3))", "math.isnan(F(1.0))",
    "math.pow(I(2), F(3.0))", "math.copysign(I(3), F(-0.0))",
    "'%f' % F(1.5)", "'%.2f %d %x %s' % (I(3), I(4), I(255), F(0.5))",
    "round(F(2.5))", "round(F(3.5))", "round(I(3))", "round(I(3), 1)", "round(I(1250), -2)", "round(2.5, I(0))",
    "abs(I(-3))", "abs(F(-1.5))", "hash(I(3)) == hash(3)", "hash(F(1.5)) == hash(1.5)",
    "divmod(7, F(2.0))", "divmod(F(7.0), 2)", "divmod(True, F(2.0))", "divmod(7, I(2))", "divmod(I(7), F(2.0))",
    "7 // F(2.0)", "7 % F(2.0)", "F(7.0) % I(4)",
    "[10, 20, 30][I(1)]", "[10, 20, 30][I(-1)]", "'abcde'[I(1):I(3)]", "list(range(I(3)))", "list(range(I(1), I(7), I(2)))",
    "float(OwnFloat(3))", "math.sqrt(OwnFloat(3))", "int(OwnFloat(3))", "float(BadFloat(1.0))", "int(BadFloat(1.5))",
    "float(NoFloat(2))", "math.sqrt(NoFloat(2))", "int(NoFloat(2))",
    "float(S('x'))", "float(None)", "int(None)", "math.sqrt('4')", "[1][F(0.0)]", "divmod(7, S('2'))",
):
    show(text)
    if calls:
        print("  calls:", calls)
        del calls[:]


# Equality: a class derived from the left operand's type with its own __eq__
# or __ne__ answers first; otherwise the left operand's own comparison
# answers and the right operand's __eq__ is not asked.
class Eq(int):
    def __eq__(self, other):
        calls.append("Eq.eq " + type(other).__name__)
        return NotImplemented if other == 99 else int(self) == other


class FEq(float):
    def __eq__(self, other):
        calls.append("FEq.eq " + type(other).__name__)
        return "feq"


class FNe(float):
    def __ne__(self, other):
        calls.append("FNe.ne " + type(other).__name__)
        return "fne"


class A:
    def __eq__(self, other):
        calls.append("A.eq")
        return "a"


class B(A):
    def __eq__(self, other):
        calls.append("B.eq")
        return "b"


class C2(A):
    pass


for text in (
    "1 == Eq(1)", "Eq(1) == 1", "1.0 == Eq(1)", "Eq(1) == 1.0", "1 != Eq(1)", "1.0 != Eq(1)", "2**40 == Eq(1)",
    "99 == Eq(99)", "1.0 == FEq(1.0)", "FEq(1.0) == 1.0", "1 == FEq(1.0)", "1.0 != FEq(1.0)",
    "1.0 != FNe(1.0)", "1.0 == FNe(1.0)", "1.0 == F(1.0)", "F(2.0) != 2", "I(2) == F(2.0)",
    "A() == B()", "B() == A()", "A() == C2()", "A() != B()", "3 in [Eq(3)]", "[1.0] == [FEq(1.0)]",
):
    show(text)
    print("  calls:", calls)
    del calls[:]

# An underscore in number text joins two digits (or follows a base prefix):
# int(), float() and complex() of str and bytes, and literals, refuse it
# anywhere else; a number needs a digit.
def num(f, *a):
    try:
        return repr(f(*a))
    except ValueError:
        return "ValueError"


ints = ["_", "__", "1", "1_", "_1", "1_0", "1__0", "0_0", "0_7", "00", "0x_", "0x_1", "0x__1", "0x1_", "0_x1",
        "0b_1_0", "0o_7", "f_f", "1_0_0", "1_" * 12 + "1", "9_" * 12 + "_9", "9_" * 12 + "9_"]
for body in ints:
    for pre, post in [("", ""), ("-", ""), ("+", ""), (" ", "  "), (" -", "")]:
        s = pre + body + post
        print(repr(s), num(int, s), num(int, s, 16), num(int, s, 0), num(int, s, 36), num(int, s.encode()))
decimals = ["_", "1_0", "1__0", "1_", "_1", "1_.5", "1._5", "1.5_", "1.5_5", "1e_5", "1e1_0", "1_e5", "1e+_5",
            ".5_0", "._5", "1_0.0_1e1_0", "1_0j", "1_j", "1_0+2_0j", "1_0+_2j", "0_7", "0x_1"]
for s in decimals:
    print(repr(s), num(float, s), num(complex, s), num(float, s.encode()) if "j" not in s else "")
for s in ["1_0", "1__0", "1_", "0x_f", "0x__f", "0xf_", "0b1_0", "0o_7", "1_0.5", "1_.5", "1.5_", "1e1_0", "1_e1",
          "1_0j", "1_j", "0_0", "1_000_000", "1_000_000_000_000_000_000"]:
    try:
        print(s, repr(eval(s)))
    except SyntaxError:
        print(s, "SyntaxError")
# An exponent needs a digit too, whatever follows it.
for s in ["1e", "1e ", " 1E+ ", "1e-\t", "1ej", "1e+j", ".5e ", "1e5 ", "1e5j", "1+1ej"]:
    print(repr(s), num(float, s), num(complex, s))

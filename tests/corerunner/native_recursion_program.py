# Native recursion that a program drives by what it nests, one row per site,
# each given nesting deeper than the machine stack: the row ends with
# RuntimeError (or its answer, where the stack holds that depth) and the
# program goes on.  Containers (compare, hash, print, json, msgpack) have
# their own table in nested_data_program.py.
import re
import traceback

DEPTH = 100000


def row(name, fn):
    try:
        print(name, "->", fn())
    except RuntimeError as e:
        print(name, "-> RuntimeError", e)


def exception_chain(n):
    e = None
    for i in range(n):
        try:
            raise ValueError(i) from e
        except ValueError as caught:
            e = caught
    return e


# Printing an exception follows its chain by recursion: a chain longer than
# the stack holds is cut with a line that says so, above the links shown.
def formatted_chain():
    text = "".join(traceback.format_exception(exception_chain(DEPTH)))
    shown = text.count("The above exception was the direct cause of the following exception:")
    return text[:text.index("\n")], text[text.rindex("\n", 0, -1) + 1:-1], 0 < shown < DEPTH - 1


row("format_exception of a long chain", formatted_chain)
row("re.compile of nested groups", lambda: re.compile("(" * DEPTH + "a" + ")" * DEPTH))
row("re.match backtracking", lambda: re.match("(a|b)*c", "a" * DEPTH))
row("compile of nested dicts", lambda: eval("{1:" * DEPTH + "1" + "}" * DEPTH))


# Class-hierarchy walks recurse into every base but the last one.
def first_base_chain(n):
    cls = object
    for i in range(n):
        cls = type("C%d" % i, (cls, type("B%d" % i, (), {})), {})
    return cls


C = first_base_chain(5000)
row("attribute of a deep class", lambda: hasattr(C, "missing"))
row("isinstance over a deep class", lambda: isinstance(C(), int))
row("issubclass over a deep class", lambda: issubclass(C, int))
C = None
print("still running")

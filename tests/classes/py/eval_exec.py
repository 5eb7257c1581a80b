# compile, eval and exec with their modes, globals and locals.
from _check import report


print(eval("1 + 2"), eval(b"2 * 3"), eval(bytearray(b"4 - 1")))
print(exec("x = 5"), x)
exec(bytearray(b"y = 1"))
print(y)
report(lambda: eval("x = 5"))
report(lambda: eval(42))
report(lambda: exec("z = 1", []))
report(lambda: exec("z = 1", None, 5))

g = {}
exec("z = 1", g)
print(g["z"], "z" in globals())
g2, l2 = {"base": 10}, {}
exec("z = base + 1", g2, l2)
print(l2, "z" in g2)
exec("w = x + 1", None, l2)
print(l2["w"])
print(eval("base * 2", g2), eval("a + b", {"a": 1}, {"b": 2}))


# Inside a function eval sees the module's globals.
def f():
    return eval("x * 10")


print(f())

c = compile("a + 1", "f", "eval")
print(type(c).__name__, eval(c, {"a": 1}), eval(c, {"a": 41}))
code = compile("counter = counter + 1", "counter.py", "exec")
counter = 0
exec(code)
exec(code)
print(counter)
print(compile("x", "f", "exec", 0, False, 0) is not None)
report(lambda: compile("x", "f", "bad"))
report(lambda: compile(5, "f", "exec"))
single = compile("1 + 1", "<s>", "single")
print(type(single).__name__)


# An exception inside exec leaves the caller's globals and locals in place.
marker = "kept"
try:
    exec("raise ValueError('inner')", {})
except ValueError as e:
    print(e, marker, "marker" in globals())


def local_scope():
    a_local = 1
    try:
        exec("raise KeyError(1)", {}, {})
    except KeyError:
        pass
    return a_local, "marker" in globals()


print(local_scope())

# A syntax error names the file given to compile in its traceback.
compile("x = 1\ny = (", "given.py", "exec")

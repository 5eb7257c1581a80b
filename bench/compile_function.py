# The compiler on one long function: 16,000 statements of `if x: ...`, each
# naming names of its own (a local, then an attribute and a global) or a
# constant of its own (a text too long to be interned), so that every pass
# looks up thousands of distinct names and constants and the jumps take many
# passes to settle.

LINES = 16_000


def source(statement):
    body = "".join("    if x: " + statement.format(i=i) + "\n" for i in range(LINES))
    return "def f(x):\n" + body + "    return x\n"


total = 0
for statement in ("y{i} = {i}", "x.a{i} = g{i}", "y = 'constant text {i}'"):
    scope = {}
    exec(compile(source(statement), "long", "exec"), scope)
    total += scope["f"](0) + LINES
print("compile_function", total)

# Functions of thousands of short jumps compile within the board's heap:
# the compiler keeps a few bytes per jump while it settles their forms, and
# a few per name in its maps of the module's and the scope's names.  (The
# heap is the core runner's default, the board's.)
def run(src):
    ns = {}
    exec(compile(src, "long", "exec"), ns)
    return ns["f"]


# Two jumps a line, one name.
f = run("def f(x):\n" + "    x = x and x or x\n" * 7500 + "    return x\n")
print(f(3), f(0))

# One jump and one name of its own a line.
f = run("def f(x):\n" + "".join("    if x: E%d\n" % i for i in range(5000)) + "    return x\n")
print(f(0))

# A function of thousands of short jumps compiles within the board's heap:
# the compiler keeps a few bytes per jump while it settles their forms.
# (Each line holds two jumps; the heap is the core runner's default, the
# board's.)
src = "def f(x):\n" + "    x = x and x or x\n" * 6000 + "    return x\n"
ns = {}
exec(compile(src, "long", "exec"), ns)
print(ns["f"](3), ns["f"](0))

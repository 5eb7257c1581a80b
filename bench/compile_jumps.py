# The compiler on one long function whose jumps sit at the edge of the short
# form: 16,000 statements `if x: y = (x, ..., x)` of 59 loads, so that every
# jump's offset is the largest a short jump takes, and settling the jumps'
# forms by emitting the function again until no size changes would shorten
# one jump per pass.

LINES = 16_000

source = "def f(x):\n" + ("    if x: y = (" + "x, " * 59 + ")\n") * LINES + "    return y\n"
scope = {}
exec(compile(source, "jumps", "exec"), scope)
print("compile_jumps", len(scope["f"](1)) + LINES)

# The compiler's 16-bit counts (labels, exception blocks, the value stack,
# children of a scope) stop at a SyntaxError, however the source reaches
# them, through compile() and exec() alike; one of each just within its
# limit compiles and runs.


class C:
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        pass


def repeat(item, n, sep=""):
    return sep.join([item] * n)


CASES = (
    # An exception block and labels an item.
    ("with, 1000 items", "with " + repeat("c", 1000, ", ") + ":\n    pass\n"),
    ("with, 65536 items", "with " + repeat("c", 65536, ", ") + ":\n    pass\n"),
    ("async with, 65536 items", "async def f():\n    async with " + repeat("c", 65536, ", ") + ":\n        pass\n"),
    ("32768 except clauses", "try:\n    pass\n" + repeat("except E:\n    pass\n", 32768)),
    ("32768 elifs", "if x:\n    pass\n" + repeat("elif x:\n    pass\n", 32768)),
    # Names an import pushes before it stores them: no expression checks
    # the depth between them.
    ("import of 1000 names", "from sys import " + repeat("path", 1000, ", ") + "\n"),
    ("import of 32769 names", "from sys import " + repeat("path", 32769, ", ") + "\n"),
    ("import of 65537 names", "from sys import " + repeat("path", 65537, ", ") + "\n"),
    ("65535 functions", repeat("f = lambda: 0\n", 65535)),
    ("65536 functions", repeat("f = lambda: 0\n", 65536)),
)

c = C()
x = False
for name, source in CASES:
    try:
        code = compile(source, "gen", "exec")
    except SyntaxError as e:
        print(name, "compile: SyntaxError", e)
    else:
        exec(code)
        print(name, "compile: ran")
    try:
        exec(source)
        print(name, "exec: ran")
    except SyntaxError as e:
        print(name, "exec: SyntaxError", e)

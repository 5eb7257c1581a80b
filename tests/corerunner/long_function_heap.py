#!/usr/bin/env python3
"""A module of one long function imports within the board's heap (the core
runner's default): the compiler keeps a few bytes per jump while it settles
their forms, and a few per name in its maps of the module's and the
scope's names.

    long_function_heap.py BK_CORE

The module is a file the runner imports, as a program's module on the
drive is, so its source never lies on the heap: what the heap holds is the
compiler's alone, and a build or a collection schedule that lays the heap
out otherwise (the sanitizer build, a collection before every allocation)
compiles the same sizes.  Each size is a little below what the compiler
takes now and above what it took before its maps and its table of jumps
shrank, so more bytes a jump or a name fail it.  Each failed check prints
what went wrong; the exit status is the number of failed checks."""
import os
import subprocess
import sys
import tempfile

RUNNER = os.path.abspath(sys.argv[1])

# (shape, a line of the function with {i} its number, lines)
CASES = (
    ("two jumps a line", "x = x and x or x", 11000),
    ("a jump and a name of its own a line", "if x: E{i}", 7000),
)

failures = 0
with tempfile.TemporaryDirectory() as work:
    for shape, line, lines in CASES:
        with open(os.path.join(work, "big.py"), "w") as f:
            f.write("def f(x):\n" + "".join("    " + line.format(i=i) + "\n" for i in range(lines)) +
                    "    return x\n")
        proc = subprocess.run([RUNNER, "-c", "import big; print(big.f(0))"], cwd=work, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=240)
        if (proc.returncode, proc.stdout) != (0, b"0\n"):
            failures += 1
            print("FAIL %s, %d lines: status %d, %s" % (
                shape, lines, proc.returncode, (proc.stdout + proc.stderr)[-300:].decode("utf-8", "replace")))
sys.exit(failures)

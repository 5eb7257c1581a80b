#!/usr/bin/env python3
"""Runs a program of this folder on the core runner with a given heap.

    heap_program.py BK_CORE PROGRAM HEAP

For programs that need a heap of their own size (deep towers of data that
the board's heap cannot hold, or a heap small enough to fill quickly): what
PROGRAM prints, and its exit status 0, must match PROGRAM's .exp file."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER, PROGRAM, HEAP = sys.argv[1:4]

with open(os.path.join(HERE, PROGRAM[:-3] + ".exp"), encoding="utf-8") as f:
    expected = f.read()
proc = subprocess.run([RUNNER, "--heap", HEAP, PROGRAM], cwd=HERE, capture_output=True, timeout=280)
got = proc.stdout.decode("utf-8", "replace")
if (proc.returncode, got) != (0, expected):
    print("%s: exit status %d (expected 0)" % (PROGRAM, proc.returncode))
    exp_lines, got_lines = expected.splitlines(), got.splitlines()
    for i in range(max(len(exp_lines), len(got_lines))):
        e = exp_lines[i] if i < len(exp_lines) else "(missing)"
        g = got_lines[i] if i < len(got_lines) else "(missing)"
        if e != g:
            print("line %d: expected %r, got %r" % (i + 1, e, g))
    print(proc.stderr.decode("utf-8", "replace")[-4000:])
    sys.exit(1)

#!/usr/bin/env python3
"""Runs a Python program on the core runner from the program's own directory
and fails when its standard output differs from the expected file beside it
(PROGRAM.exp)."""
import subprocess
import sys


def main():
    runner, program = sys.argv[1], sys.argv[2]
    with open(program[:-3] + ".exp") as f:
        expected = f.read()
    proc = subprocess.run([runner, program], capture_output=True, text=True, timeout=120)
    if proc.returncode == 0 and proc.stdout == expected:
        return 0
    print("%s: the output differs from %s" % (program, program[:-3] + ".exp"))
    exp_lines, got_lines = expected.splitlines(), proc.stdout.splitlines()
    for i in range(max(len(exp_lines), len(got_lines))):
        e = exp_lines[i] if i < len(exp_lines) else "(missing)"
        g = got_lines[i] if i < len(got_lines) else "(missing)"
        if e != g:
            print("line %d: expected %r, got %r" % (i + 1, e, g))
    if proc.returncode != 0:
        print("exit status %d" % proc.returncode)
    if proc.stderr:
        print("standard error:\n" + proc.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())

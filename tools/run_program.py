#!/usr/bin/env python3
"""Runs one Python program on the core runner, from the program's own
directory, and compares what it prints with what it must print.

The expectation is PROGRAM.exp beside the program when that file exists,
otherwise what the host's CPython prints for the same program.  Standard
output and the exit status are compared.  With an .exp file the expected
exit status is 1 when the file ends in a traceback (an uncaught exception),
else 0.
"""
import argparse
import os
import sys

import run_bound

# The processor time a run may use: a runaway loop ends here, a run that a
# loaded machine makes slow never does.  Over ten times the dearest
# program's (a collection stress copy on the sanitizer build, some 26 s).
CPU_SECONDS = 300


def run(cmd, cwd, what):
    proc = run_bound.run(cmd, what, CPU_SECONDS, cwd=cwd)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")


def ends_in_traceback(text):
    lines = text.splitlines()
    for i in range(len(lines) - 1, -1, -1):
        if lines[i] == "Traceback (most recent call last):":
            tail = lines[i + 1:]
            return len(tail) >= 1 and all(line.startswith("  ") for line in tail[:-1])
    return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", required=True, help="the core runner (bk-core)")
    ap.add_argument("--heap", help="the runner's --heap SIZE, for a program that needs a heap of its own size")
    ap.add_argument("program", help="the Python program")
    args = ap.parse_args()
    try:
        return check(args)
    except run_bound.Exceeded as e:
        print("%s: %s" % (os.path.basename(args.program), e))
        if e.stderr:
            print("standard error's last bytes:\n" + run_bound.tail(e.stderr).decode("utf-8", "replace"))
        return 1


def check(args):
    program = os.path.abspath(args.program)
    directory, name = os.path.split(program)
    exp_file = program[:-3] + ".exp"
    if os.path.exists(exp_file):
        with open(exp_file, encoding="utf-8") as f:
            expected = f.read()
        expected_rc = 1 if ends_in_traceback(expected) else 0
        source = os.path.basename(exp_file)
    else:
        expected_rc, expected, cpython_err = run([sys.executable, "-B", name], directory, "CPython")
        source = "CPython"
        if expected_rc not in (0, 1):
            print("%s: CPython itself failed (status %d):\n%s" % (name, expected_rc, cpython_err))
            return 1

    heap = ["--heap", args.heap] if args.heap else []
    rc, got, err = run([args.runner] + heap + [name], directory, "the core runner")
    if (rc, got) == (expected_rc, expected):
        return 0
    print("%s: the core runner's output differs from %s" % (name, source))
    exp_lines, got_lines = expected.splitlines(), got.splitlines()
    for i in range(max(len(exp_lines), len(got_lines))):
        e = exp_lines[i] if i < len(exp_lines) else "(missing)"
        g = got_lines[i] if i < len(got_lines) else "(missing)"
        if e != g:
            print("line %d: expected %r, got %r" % (i + 1, e, g))
    if rc != expected_rc:
        print("exit status: expected %d, got %d" % (expected_rc, rc))
    if err:
        print("core runner's standard error:\n" + err)
    return 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs a Python program on the core runner and on the host's CPython, from
the program's own directory, and fails when their standard output differs."""
import subprocess
import sys


def run(cmd):
    proc = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    return proc.returncode, proc.stdout, proc.stderr


def main():
    runner, program = sys.argv[1], sys.argv[2]
    expected_rc, expected, _ = run([sys.executable, "-B", program])
    rc, got, err = run([runner, program])
    if (rc, got) == (expected_rc, expected):
        return 0
    print("%s: the core runner and CPython disagree" % program)
    exp_lines, got_lines = expected.splitlines(), got.splitlines()
    for i in range(max(len(exp_lines), len(got_lines))):
        e = exp_lines[i] if i < len(exp_lines) else "(missing)"
        g = got_lines[i] if i < len(got_lines) else "(missing)"
        if e != g:
            print("line %d: CPython %r, core runner %r" % (i + 1, e, g))
    if rc != expected_rc:
        print("exit status: CPython %d, core runner %d" % (expected_rc, rc))
    if err:
        print("core runner's standard error:\n" + err)
    return 1


if __name__ == "__main__":
    sys.exit(main())

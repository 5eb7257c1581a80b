#!/usr/bin/env python3
"""What the core runner does as a program: running a file or a string,
sys.argv, exit statuses, the traceback of an uncaught exception, Ctrl-C,
a missing file.  Each check prints what went wrong; the exit status is the
number of failed checks."""
import os
import signal
import subprocess
import sys
import tempfile
import time

RUNNER = sys.argv[1]
failures = 0


def check(name, ok, detail=""):
    global failures
    if not ok:
        failures += 1
        print("FAIL %s%s" % (name, (": " + detail) if detail else ""))


def run(args, cwd=None, timeout=60):
    proc = subprocess.run([RUNNER] + args, cwd=cwd, capture_output=True, timeout=timeout)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


# A string with -c; its arguments in sys.argv; plain line feeds.
rc, out, err = run(["-c", "import sys\nprint(sys.argv)\nprint('a\\nb')", "x", "y"])
check("string runs", rc == 0 and out == "['-c', 'x', 'y']\na\nb\n", repr((rc, out, err)))

# A file, run from another directory, imports a module beside the current
# directory's program.
with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "helper_mod.py"), "w") as f:
        f.write("VALUE = 'from helper'\n")
    with open(os.path.join(work, "main_prog.py"), "w") as f:
        f.write("import sys\nimport helper_mod\nprint(helper_mod.VALUE, sys.argv[1:])\n")
    rc, out, err = run(["main_prog.py", "arg"], cwd=work)
    check("file runs and imports from the current directory",
          rc == 0 and out == "from helper ['arg']\n", repr((rc, out, err)))

# Exit statuses.
for code, expected_rc, expected_out in [
    ("pass", 0, ""),
    ("raise SystemExit", 0, ""),
    ("raise SystemExit(3)", 3, ""),
    ("import sys\nsys.exit(4)", 4, ""),
    ("raise SystemExit('bye')", 1, "bye\n"),
]:
    rc, out, err = run(["-c", code])
    check("exit status of %r" % code, (rc, out) == (expected_rc, expected_out), repr((rc, out, err)))

# An uncaught exception: its traceback on standard output, status 1.
rc, out, err = run(["-c", "print('start')\n1/0"])
check("uncaught exception", rc == 1 and out == (
    "start\nTraceback (most recent call last):\n  File \"<string>\", line 2, in <module>\n"
    "ZeroDivisionError: division by zero\n"), repr((rc, out, err)))

# A syntax error is reported the same way.
rc, out, err = run(["-c", "x = 1\nreturn x"])
check("syntax error", rc == 1 and out == (
    "Traceback (most recent call last):\n  File \"<string>\", line 2, in <module>\n"
    "SyntaxError: 'return' outside function\n"), repr((rc, out, err)))

# Ctrl-C interrupts a busy loop with KeyboardInterrupt.
proc = subprocess.Popen([RUNNER, "-c", "print('looping', flush=True)\nwhile True:\n    pass"],
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
first = proc.stdout.readline().decode()
time.sleep(0.2)
proc.send_signal(signal.SIGINT)
try:
    rest, err = proc.communicate(timeout=30)
    rest = rest.decode()
    check("Ctrl-C raises KeyboardInterrupt", first == "looping\n" and proc.returncode == 1 and
          "\nKeyboardInterrupt" in rest, repr((proc.returncode, first, rest, err)))
except subprocess.TimeoutExpired:
    proc.kill()
    check("Ctrl-C raises KeyboardInterrupt", False, "the runner did not stop")

# Usage errors.
rc, out, err = run(["no_such_program.py"])
check("missing file", rc == 2 and "no_such_program.py" in err, repr((rc, out, err)))
rc, out, err = run([])
check("no arguments", rc == 2 and "usage" in err, repr((rc, out, err)))

sys.exit(failures)

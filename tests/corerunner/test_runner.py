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
    # A value whose str() fails: a note stands in for its text.
    ("class X:\n    def __str__(self):\n        raise ValueError\nraise SystemExit(X())", 1,
     "<exception str() failed>\n"),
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
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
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



def interrupted(code, wait_for, options=()):
    """Runs code (with the runner's options), sends Ctrl-C once its output
    holds wait_for (and a little later), and answers the status and the
    whole output."""
    # Unbuffered: what the line reads take must not be left in a buffer that
    # communicate() does not see.
    proc = subprocess.Popen([RUNNER, *options, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
    seen = b""
    while wait_for.encode() not in seen:
        line = proc.stdout.readline()
        if not line:
            break
        seen += line
    time.sleep(0.2)
    proc.send_signal(signal.SIGINT)
    try:
        rest, err = proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        return None, "the runner did not stop"
    return proc.returncode, (seen + rest).decode()


# Ctrl-C during long native operations is raised inside the try that runs
# them, not after the block (a run of them, so that the interrupt finds one
# under way however fast a single one is).
rc, out = interrupted("x = 3 ** 400000\ny = 7 ** 400000\nprint('ready', flush=True)\n"
                      "try:\n    for _ in range(1000):\n        x * y\nexcept KeyboardInterrupt:\n    print('caught')\n"
                      "print('after')", "ready", ("--heap", "16M"))
check("Ctrl-C in a long operation is caught by its try", (rc, out) == (0, "ready\ncaught\nafter\n"),
      repr((rc, out)))

# Ctrl-C during a long compile is raised inside the try around compile():
# in the parser (a display of millions of items, seconds of parsing) and in
# the compiler (a 4,000-line function compiled again and again, so that the
# interrupt finds a compile under way however fast one is).
LONG_SOURCES = (
    ("parsing", '"x = (" + "1, " * 4_000_000 + ")\\n"', 1),
    ("compiling", '"def f(x):\\n" + ("    if x: y = (" + "x, " * 59 + ")\\n") * 4000', 100_000),
)
for stage, source, times in LONG_SOURCES:
    rc, out = interrupted("src = %s\nprint('ready', flush=True)\n"
                          "try:\n    for _ in range(%d):\n        compile(src, 'long', 'exec')\n    print('compiled')\n"
                          "except KeyboardInterrupt:\n    print('caught')\nprint('after')" % (source, times),
                          "ready", ("--heap", "64M"))
    check("Ctrl-C while %s is caught by the try around compile" % stage, (rc, out) == (0, "ready\ncaught\nafter\n"),
          repr((rc, out)))

# Code names interned strings by 16-bit numbers: a program that interns more
# names than that is refused the next new one, and every name made before
# names its own value in code compiled afterwards.
INTERNED = """g = {}
made = 0
try:
    for chunk in range(20):
        exec("".join("name_%d_%d = %d\\n" % (chunk, i, chunk * 5000 + i) for i in range(5000)), g)
        made += 5000
except RuntimeError as e:
    print(e)
last = "name_%d_4999" % (made // 5000 - 1)
print(made > 55000, [eval(n, g) for n in ("name_0_0", "name_1_4463", last)] == [0, 9463, made - 1])
try:
    exec("a_fresh_name = 1", {})
except RuntimeError as e:
    print(e)
"""
# Some 8 s on the sanitizer build alone: a loaded host needs far longer.
rc, out, err = run(["--heap", "32M", "-c", INTERNED], timeout=240)
check("the interned names stop at the code's 16-bit numbers",
      (rc, out) == (0, "too many interned names\nTrue True\ntoo many interned names\n"), repr((rc, out, err)))

# Ctrl-C during a printing loop: every line before the interrupt is whole,
# the interrupted one keeps what was written of it, and the traceback follows.
rc, out = interrupted("i = 0\nwhile True:\n    print('line', i, 'of', [i] * 50, flush=i == 20)\n    i += 1",
                      "line 20 ")
printed, _, tb = out.partition("Traceback (most recent call last):\n")
lines = printed.split("\n")
intended = ["line %d of %s" % (n, [n] * 50) for n in range(len(lines))]
whole = lines[:-1] == intended[:-1] and intended[-1].startswith(lines[-1])
check("Ctrl-C in a printing loop keeps what was printed", rc == 1 and len(lines) > 20 and whole and
      tb.endswith("KeyboardInterrupt: \n"), repr((rc, out[-300:])))

# A chain of exceptions longer than the machine stack holds, uncaught or
# given to traceback.print_exception: the printing cuts the chain with a
# line that says so, prints the links above it and the program ends as
# usual, never with a crash.
CHAIN = ("e = None\nfor i in range(100000):\n    try:\n        raise ValueError(i) from e\n"
         "    except ValueError as caught:\n        e = caught\n")
CUT = "(the earlier exceptions of this chain are not shown: too many to print)\n\nTraceback"
for name, ending, expected_rc, expected_tail in [
    ("uncaught", "raise e", 1, "ValueError: 99999\n"),
    ("print_exception", "import traceback\ntraceback.print_exception(e)\nprint('after')", 0,
     "ValueError: 99999\nafter\n"),
]:
    rc, out, err = run(["--heap", "64M", "-c", CHAIN + ending], timeout=240)
    check("a long chain of exceptions %s" % name,
          rc == expected_rc and out.startswith(CUT) and out.endswith(expected_tail),
          repr((rc, out[:200], out[-200:], err[-300:])))

# Usage errors.
rc, out, err = run(["no_such_program.py"])
check("missing file", rc == 2 and "no_such_program.py" in err, repr((rc, out, err)))
rc, out, err = run([])
check("no arguments", rc == 2 and "usage" in err, repr((rc, out, err)))

sys.exit(failures)

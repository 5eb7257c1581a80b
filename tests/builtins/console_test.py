#!/usr/bin/env python3
"""The console streams of the core runner, driven through its standard input,
output and error: input(), sys.stdin, sys.stdout, sys.stderr, Ctrl-C while
waiting for input, and what help() prints (compared byte for byte: its texts
end their lines in CR LF).

usage: console_test.py RUNNER
"""
import os
import select
import signal
import subprocess
import sys
import time

TIMEOUT = 60

# (name, program, standard input, expected standard output, expected status)
CASES = [
    ("input returns the line without its line feed, after the prompt",
     "name = input('name? ')\nprint('hi', repr(name))\n",
     b"alice\nbob\n", "name? hi 'alice'\n", 0),
    ("input without a prompt prints nothing before reading",
     "print(repr(input()), repr(input()))\n",
     b"one\n\n", "'one' ''\n", 0),
    ("input at the end of the input raises EOFError",
     "try:\n    input('> ')\nexcept EOFError as e:\n    print('EOFError', repr(e.args))\n",
     b"", "> EOFError ()\n", 0),
    ("input returns a last line that has no line feed",
     "print(repr(input()))\n",
     b"partial", "'partial'\n", 0),
    ("sys.stdin reads lines, then everything",
     "import sys\nprint(repr(sys.stdin.readline()), repr(sys.stdin.readline(2)))\n"
     "print(repr(sys.stdin.read()), repr(sys.stdin.read()))\n",
     b"l1\nl2\nrest\nmore", "'l1\\n' 'l2'\n'\\nrest\\nmore' ''\n", 0),
    ("iterating sys.stdin yields its lines",
     "import sys\nfor line in sys.stdin:\n    print(len(line), end=' ')\nprint()\n",
     b"a\nbb\nccc", "2 3 3 \n", 0),
    ("standard error and output are separate streams",
     "import sys\nprint('out')\nprint('err', file=sys.stderr)\nsys.stderr.write('more\\n')\n"
     "print(sys.stdout.write('x\\n'))\n",
     b"", "out\nx\n2\n", 0),
    ("the console streams refuse the wrong direction",
     "import sys\nfor f in (lambda: sys.stdin.write('x'), lambda: sys.stdout.read(1)):\n"
     "    try:\n        f()\n    except OSError as e:\n        print('OSError', e.args[0])\n"
     "print(sys.stdin, sys.stdout, sys.stderr)\n",
     b"", "OSError 1\nOSError 1\n<io.TextIOWrapper 0> <io.TextIOWrapper 1> <io.TextIOWrapper 2>\n", 0),
    ("print with flush and the traceback keep their order",
     "import sys\nprint('first', flush=True)\nsys.stdout.write('second\\n')\nprint('third', end='')\n"
     "raise ValueError('last')\n",
     b"", "first\nsecond\nthird"
     "Traceback (most recent call last):\n  File \"<string>\", line 5, in <module>\n"
     "ValueError: last\n", 1),
]


STREAM_MEMBERS = "".join("  %s -- <function>\n" % name for name in (
    "read", "readinto", "readline", "write", "seek", "tell", "flush", "close", "getvalue", "__enter__", "__exit__"))

CASES += [
    ("help() prints the welcome text",
     "help()\n", b"",
     "Welcome to Vandrell Brasswick 11.0.0-alpha.3!\r\n\r\n"
     "See README.md in the Brasswick sources for more information.\r\n\r\n"
     "To list built-in modules type `help(\"modules\")`.\r\n", 0),
    ("help of a function has no member lines",
     "help(len)\n", b"", "object <function> is of type function\r\n", 0),
    ("help of a type lists its locals in table order, of an instance its type's",
     "import io\nhelp(io.StringIO)\nhelp(io.BytesIO(b'x').read)\n", b"",
     "object <class 'StringIO'> is of type type\r\n" + STREAM_MEMBERS +
     "object <bound_method> is of type bound_method\r\n", 0),
    ("help of a module lists its globals, __name__ first",
     "import gc\nhelp(gc)\n", b"",
     "object <module 'gc'> is of type module\r\n  __name__ -- gc\n" +
     "".join("  %s -- <function>\n" % n for n in ("collect", "disable", "enable", "isenabled", "mem_free",
                                                  "mem_alloc")), 0),
]

# help('modules') in four columns filled top to bottom, each name but the
# last of a row padded to the next multiple of 18 characters.
MODULES_NOTE = "Plus any modules on the filesystem\r\n"


def module_listing(names):
    rows = (len(names) + 3) // 4
    out = ""
    for row in range(rows):
        line = ""
        for i in range(row, len(names), rows):
            line += names[i]
            if i + rows < len(names):
                pad = 18 - len(names[i])
                while pad <= 0:
                    pad += 18
                line += " " * pad
        out += line + "\n"
    return out


def check_module_listing(runner):
    rc, out, err = run_case(runner, "help('modules')\n", b"")
    if rc != 0 or not out.endswith(MODULES_NOTE):
        return "status %d, output %r, stderr %r" % (rc, out, err)
    # The names in listing order: down the first column, then the next.
    rows = [line.split() for line in out[:-len(MODULES_NOTE)].splitlines()]
    names = [row[col] for col in range(4) for row in rows if col < len(row)]
    if names != sorted(names):
        return "names not sorted: %r" % names
    for needed in ("builtins", "errno", "gc", "io", "sys", "__main__"):
        if needed not in names:
            return "%s missing from %r" % (needed, names)
    expected = module_listing(names) + MODULES_NOTE
    if out != expected:
        return "layout differs:\n%r\n%r" % (expected, out)
    # The layout for a count that leaves the last column short.
    ten = module_listing(["m%d" % i for i in range(10)]).splitlines()
    if len(ten) != 3 or ten[0].split() != ["m0", "m3", "m6", "m9"] or ten[2].split() != ["m2", "m5", "m8"]:
        return "the reference layout is wrong: %r" % ten
    return None


def run_case(runner, program, stdin):
    proc = subprocess.run([runner, "-c", program], input=stdin, capture_output=True, timeout=TIMEOUT)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")


def read_until(proc, text, deadline):
    got = b""
    while text.encode() not in got:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return got.decode("utf-8", "replace"), False
        ready, _, _ = select.select([proc.stdout], [], [], remaining)
        if ready:
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                return got.decode("utf-8", "replace"), False
            got += chunk
    return got.decode("utf-8", "replace"), True


def ctrl_c_while_waiting(runner):
    """Ctrl-C while input() waits raises KeyboardInterrupt in the program."""
    program = ("try:\n    input('ready> ')\nexcept KeyboardInterrupt:\n    print('interrupted')\n"
               "print(repr(input('again> ')))\n")
    proc = subprocess.Popen([runner, "-c", program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + TIMEOUT
        shown, ok = read_until(proc, "ready> ", deadline)
        if not ok:
            return "the prompt never showed before the wait: %r" % shown
        proc.send_signal(signal.SIGINT)
        rest, ok = read_until(proc, "again> ", deadline)
        if not ok:
            return "no KeyboardInterrupt handled after Ctrl-C: %r" % rest
        out, err = proc.communicate(b"after\n", timeout=TIMEOUT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    text = shown + rest + out.decode("utf-8", "replace")
    expected = "ready> interrupted\nagain> 'after'\n"
    if text != expected or proc.returncode != 0:
        return "expected %r (status 0), got %r (status %d): %s" % (expected, text, proc.returncode,
                                                                  err.decode("utf-8", "replace"))
    return None


def main():
    runner = sys.argv[1]
    failed = 0
    for name, program, stdin, expected, expected_rc in CASES:
        rc, out, err = run_case(runner, program, stdin)
        if (rc, out) != (expected_rc, expected):
            failed += 1
            print("FAIL %s:\n  expected %r (status %d)\n  got      %r (status %d)\n  stderr: %r"
                  % (name, expected, expected_rc, out, rc, err))
        elif name.startswith("standard error") and err != "err\nmore\n":
            failed += 1
            print("FAIL %s: standard error holds %r" % (name, err))
    for name, check in (("Ctrl-C while input waits", ctrl_c_while_waiting),
                        ("help('modules') lists the built-in modules", check_module_listing)):
        problem = check(runner)
        if problem is not None:
            failed += 1
            print("FAIL %s: %s" % (name, problem))
    total = len(CASES) + 2
    print("%d passed, %d failed" % (total - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

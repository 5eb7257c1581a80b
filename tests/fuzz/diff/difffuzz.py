#!/usr/bin/env python3
"""Differential fuzzer of the language core: random programs run on the core
runner and on the host's CPython, outputs compared.

    difffuzz.py --runner build-asan/bk-core [--minutes 20] [--seed N] [--out DIR]
    difffuzz.py --runner build/bk-core --replay DIR/crash-*.py

Programs stay inside what both interpreters share: every statement runs
under try/except and an exception prints only its class name (with the
names CPython has and this dialect does not mapped to the common base),
containers are printed in a fixed order, floats go through round() or are
left out, and nothing prints an address or a hash.  A numbered mark before
each statement aligns the two outputs; a statement whose output differs in a
documented way of the dialect is counted by its kind, not as a difference
(see compare).

A crash is a run of the core runner that ends by a signal, with a status
other than 0 or 1, or with a sanitizer report; its program is kept as
DIR/crash-N.py.  Differences are kept as DIR/diff-N.py with both outputs.
Figures are printed at the end (and every minute to standard error).
This is a tool for long runs by hand, not part of the test suite.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

TIMEOUT = 20

# Names CPython raises where this dialect raises their base class.
EXC_ALIASES = {
    "RecursionError": "RuntimeError",
    "UnboundLocalError": "NameError",
    "ModuleNotFoundError": "ImportError",
    "FileNotFoundError": "OSError",
    "NotImplementedError": "NotImplementedError",
}

PRELUDE = '''
def _n(e):
    n = type(e).__name__
    return %r.get(n, n)

def _p(*a):
    print(*[_f(x) for x in a])

def _f(x):
    if isinstance(x, float):
        return round(x, 4)
    if isinstance(x, dict):
        return sorted((repr(k), _f(v)) for k, v in x.items())
    if isinstance(x, (set, frozenset)):
        return sorted(repr(v) for v in x)
    if isinstance(x, (list, tuple)):
        return type(x)(_f(v) for v in x)
    if type(x).__name__ == 'generator':
        return 'generator'
    return x

class Hostile:
    # A key whose comparisons and hash change the containers it meets.
    def __init__(self, v, victim):
        self.v = v
        self.victim = victim
    def __hash__(self):
        if self.v %% 3 == 0:
            _wreck(self.victim, self.v)
        return self.v %% 4
    def __eq__(self, other):
        if self.v %% 2 == 0:
            _wreck(self.victim, self.v)
        return isinstance(other, Hostile) and other.v == self.v
    def __lt__(self, other):
        if self.v %% 5 == 0:
            _wreck(self.victim, self.v)
        return self.v < getattr(other, 'v', 0)
    def __repr__(self):
        return 'H%%d' %% self.v

def _wreck(victim, v):
    if isinstance(victim, list):
        victim.clear()
        victim.extend(range(v %% 7))
    elif isinstance(victim, dict):
        victim.clear()
        for i in range(v %% 9):
            victim[i] = i
    elif isinstance(victim, set):
        victim.clear()
        victim.update(range(v %% 9))

class Num(int):
    pass

class Text(str):
    pass

class Seq(list):
    pass
''' % (EXC_ALIASES,)

INTS = ["0", "1", "-1", "2", "3", "7", "-5", "255", "1000", "2**31", "-2**31", "2**62", "10**20", "-(10**18)",
        "Num(3)", "Num(-4)"]
STRS = ["''", "'a'", "'abc'", "'Hello World'", "'x,y,,z'", "' pad '", "'ü'", "Text('tx')", "'3'"]


class Gen:
    def __init__(self, rng):
        self.rng = rng
        self.vars = []
        self.depth = 0
        self.funcs = []

    def choice(self, xs):
        return self.rng.choice(xs)

    def name(self):
        if self.vars and self.rng.random() < 0.7:
            return self.choice(self.vars)
        return self.literal()

    def literal(self):
        r = self.rng.random()
        if r < 0.35:
            return self.choice(INTS)
        if r < 0.6:
            return self.choice(STRS)
        if r < 0.7:
            return "[%s]" % ", ".join(self.choice(INTS) for _ in range(self.rng.randint(0, 4)))
        if r < 0.78:
            return "(%s,)" % ", ".join(self.choice(INTS + STRS) for _ in range(self.rng.randint(1, 3)))
        if r < 0.86:
            return "{%s}" % ", ".join("%s: %s" % (self.choice(INTS[:10] + STRS[:6]), self.choice(INTS))
                                     for _ in range(self.rng.randint(0, 3)))
        if r < 0.92:
            return "{%s}" % ", ".join(self.choice(INTS[:10]) for _ in range(self.rng.randint(1, 3)))
        if r < 0.96:
            return "range(%d, %d)" % (self.rng.randint(-3, 3), self.rng.randint(0, 9))
        return "None"

    def expr(self):
        self.depth += 1
        try:
            if self.depth > 4:
                return self.name()
            kind = self.rng.random()
            if kind < 0.25:
                op = self.choice(["+", "-", "*", "//", "%", "**", "&", "|", "^", "<<", ">>", "<", "<=", "==",
                                  "!=", ">", ">=", "in", "not in", "and", "or"])
                a, b = self.expr(), self.expr()
                if op == "**":
                    b = "(%s %% 5)" % b
                if op in ("<<", ">>"):
                    b = "(%s %% 40)" % b
                return "(%s %s %s)" % (a, op, b)
            if kind < 0.32:
                return "(%s %s)" % (self.choice(["-", "~", "not", "+"]), self.expr())
            if kind < 0.45:
                meth = self.choice([
                    "upper()", "lower()", "strip()", "split(',')", "replace('a', 'b')", "find('b')",
                    "startswith('a')", "endswith('c')", "count('a')", "join(['p', 'q'])", "center(7)",
                    "isdigit()", "encode()", "partition(',')", "rsplit(',', 1)", "isspace()", "rfind('a')",
                    "index('a')", "format(1, 2)", "splitlines()", "lstrip('a')", "isupper()"])
                return "(%s).%s" % (self.expr(), meth)
            if kind < 0.55:
                fn = self.choice(["len", "abs", "bool", "int", "str", "repr", "list", "tuple", "sorted", "reversed",
                                  "min", "max", "sum", "set", "hash", "chr", "ord", "bin", "hex", "oct",
                                  "divmod", "enumerate", "zip", "any", "all", "dict", "frozenset", "iter"])
                if fn == "hash":
                    return "(hash(%s) == hash(%s))" % ((self.expr(),) * 2)
                if fn in ("divmod", "zip"):
                    return "%s(%s, %s)" % (fn, self.expr(), self.expr())
                if fn in ("reversed", "enumerate", "zip", "iter"):
                    return "list(%s(%s))" % (fn, self.expr())
                return "%s(%s)" % (fn, self.expr())
            if kind < 0.65:
                return "%s[%s]" % (self.expr(), self.choice([self.expr(), "%s:%s" % (self.choice(INTS[:7]),
                                   self.choice(INTS[:7])), "::%s" % self.choice(["2", "-1", "3"]), "-1", "0"]))
            if kind < 0.72:
                v = "x%d" % self.rng.randint(0, 3)
                return "[%s for %s in %s if %s]" % (self.expr(), v, self.expr(), self.expr())
            if kind < 0.76:
                return "(%s if %s else %s)" % (self.expr(), self.expr(), self.expr())
            if kind < 0.80 and self.funcs:
                return "%s(%s)" % (self.choice(self.funcs), self.expr())
            if kind < 0.84:
                return "'%s' %% (%s,)" % (self.choice(["%d", "%s", "%r", "%x", "%5s|", "%-4d|", "%c"]), self.expr())
            if kind < 0.88:
                return "'{%s}'.format(%s)" % (self.choice(["", "0", ":>6", ":^5", "!r", ":x", ":08b", ":,"]),
                                             self.expr())
            if kind < 0.91:
                return "Hostile(%d, %s)" % (self.rng.randint(0, 30), self.name())
            return self.name()
        finally:
            self.depth -= 1

    def stmt(self, indent=""):
        r = self.rng.random()
        if r < 0.3 or not self.vars:
            v = "v%d" % len(self.vars)
            self.vars.append(v)
            return [indent + "%s = None" % v, indent + "try:", indent + "    %s = %s" % (v, self.expr()),
                    indent + "except Exception as e:", indent + "    _p('E', _n(e))"]
        body = None
        if r < 0.55:
            body = ["_p(%s)" % self.expr()]
        elif r < 0.62:
            t = self.choice(self.vars)
            body = ["%s.%s" % (t, self.choice([
                "append(%s)" % self.expr(), "sort()", "sort(reverse=True)", "sort(key=repr)", "reverse()",
                "pop()", "insert(1, %s)" % self.expr(), "remove(%s)" % self.expr(), "extend(%s)" % self.expr(),
                "count(%s)" % self.expr(), "index(%s)" % self.expr(), "clear()", "add(%s)" % self.expr(),
                "discard(%s)" % self.expr(), "update(%s)" % self.expr(), "setdefault(%s, 1)" % self.expr(),
                "get(%s)" % self.expr(), "pop(%s, 0)" % self.expr(), "copy()", "items()", "keys()"])),
                    "_p(%s)" % t]
        elif r < 0.68:
            t = self.choice(self.vars)
            body = ["%s[%s] = %s" % (t, self.expr(), self.expr()), "_p(%s)" % t]
        elif r < 0.72:
            t = self.choice(self.vars)
            body = ["del %s[%s]" % (t, self.expr()), "_p(%s)" % t]
        elif r < 0.78:
            v = "i%d" % self.rng.randint(0, 3)
            body = ["for %s in list(%s)[:6]:" % (v, self.expr()), "    _p(%s, %s)" % (v, self.expr())]
        elif r < 0.82:
            body = ["_p(%s in %s)" % (self.expr(), self.expr())]
        elif r < 0.86 and self.depth == 0:
            f = "f%d" % len(self.funcs)
            body = ["def %s(a, *rest):" % f,
                    "    if len(rest) > 2: return a",
                    "    x = %s" % self.expr(),
                    "    yield a" if self.rng.random() < 0.2 else "    return (a, x)"]
            self.funcs.append(f)
            return [indent + line for line in body]
        elif r < 0.9:
            body = ["_p(sorted(%s))" % self.expr()]
        elif r < 0.93:
            body = ["_p(%s == %s, %s != %s)" % (self.expr(), self.expr(), self.expr(), self.expr())]
        elif r < 0.96:
            g = "g%d" % self.rng.randint(0, 99)
            body = ["def %s(n):" % g, "    yield from %s(n + 1)" % g, "_p(list(%s(0)))" % g]
        else:
            t = self.choice(self.vars)
            body = ["%s.append(%s)" % (t, t), "_p(str(%s)[:20])" % t]
        lines = [indent + "try:"] + [indent + "    " + b for b in body]
        lines += [indent + "except Exception as e:", indent + "    _p('E', _n(e))"]
        return lines

    def program(self, n_stmts):
        lines = PRELUDE.splitlines()
        for k in range(n_stmts):
            # A numbered mark before each statement keeps the outputs aligned.
            lines.append("print('#%d')" % k)
            lines += self.stmt()
        lines.append("print('end')")
        return "\n".join(lines) + "\n"


# The outputs are compared statement by statement.  A statement whose output
# differs where either side raised (exception classes that differ for the
# same fault; an exception on one side only: unhashable keys looked up in
# maps of string keys, comparisons that are not retried reflected, slice
# assignment with a step, repr of a self-containing container, formatting of
# int subclasses, methods and keywords this dialect lacks), or in one of the
# KNOWN_DIFFERENCES, ends the comparison of that program (the two runs may
# hold different values after it) and is counted by its kind.
def blocks(text):
    out = {}
    cur = None
    for line in text.splitlines():
        if line.startswith("#") and line[1:].isdigit():
            cur = int(line[1:])
            out[cur] = []
        elif cur is not None:
            out[cur].append(line)
    return out


def exceptions_in(lines):
    return sorted(set(line.split()[1] for line in lines if line.startswith("E ") and len(line.split()) > 1))


def run(cmd, path):
    try:
        p = subprocess.run(cmd + [path], capture_output=True, timeout=TIMEOUT, cwd=os.path.dirname(path))
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return None, "", "timeout"


def is_crash(rc, err):
    if rc is None:
        return False
    return rc < 0 or rc not in (0, 1) or "Sanitizer" in err or "runtime error:" in err


# Output differences of the dialect where neither side raised: each is a
# name and a test over the two outputs of one statement.
def _ascii(text):
    return "".join(c for c in text if ord(c) < 128)


KNOWN_DIFFERENCES = [
    # Bitwise operators on bools answer ints.
    ("bool bitwise result is an int",
     lambda a, b: a.replace("True", "1").replace("False", "0") == b.replace("True", "1").replace("False", "0")),
    # Sets and dicts iterate in hash order, also inside formatted text.
    ("set or dict order", lambda a, b: sorted(a) == sorted(b)),
    # Case mapping and character classes are ASCII only.
    ("non-ASCII case", lambda a, b: _ascii(a) == _ascii(b)),
    # Objects without a text of their own print with an address (or none).
    ("object printed with its address", lambda a, b: " at 0x" in a or " at 0x" in b),
    # Field widths count the bytes of the UTF-8 text, not its characters.
    ("width of non-ASCII text in bytes",
     lambda a, b: _ascii(a) != a and a.replace(" ", "") == b.replace(" ", "")),
]


def compare(ours, theirs, filtered):
    """The first statement whose output differs and is not filtered, or None."""
    a, b = blocks(ours), blocks(theirs)
    if sorted(a) != sorted(b):
        return "statements run: %d vs %d" % (len(a), len(b))
    for k in sorted(a):
        if a[k] == b[k]:
            continue
        ea, eb = exceptions_in(a[k]), exceptions_in(b[k])
        if ea or eb:
            key = "exception %s / %s" % ("+".join(ea) or "-", "+".join(eb) or "-")
        else:
            ta, tb = "\n".join(a[k]), "\n".join(b[k])
            key = next((name for name, test in KNOWN_DIFFERENCES if test(ta, tb)), None)
            if key is None:
                return "statement %d: %r vs %r" % (k, a[k][:3], b[k][:3])
        filtered[key] = filtered.get(key, 0) + 1
        # The two runs may hold different values from here on.
        return None
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", required=True)
    ap.add_argument("--python", default=sys.executable)
    ap.add_argument("--minutes", type=float, default=20)
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--statements", type=int, default=40)
    ap.add_argument("--out")
    ap.add_argument("--replay", nargs="*")
    args = ap.parse_args()
    out = args.out or tempfile.mkdtemp(prefix="difffuzz-")
    os.makedirs(out, exist_ok=True)
    env_ok = os.environ.get("ASAN_OPTIONS")
    if env_ok is None:
        os.environ["ASAN_OPTIONS"] = "detect_stack_use_after_return=0:detect_leaks=0"
    runner = [os.path.abspath(args.runner)]

    if args.replay:
        for path in args.replay:
            rc, o, e = run(runner, os.path.abspath(path))
            print(path, "status", rc, "crash" if is_crash(rc, e) else "", e[-500:])
        return 0

    rng = random.Random(args.seed)
    stats = {"programs": 0, "crashes": 0, "differences": 0, "timeouts": 0}
    filtered = {}
    work = tempfile.mkdtemp(prefix="prog-", dir=out)
    path = os.path.join(work, "prog.py")
    end = time.time() + args.minutes * 60
    last_report = time.time()
    while time.time() < end:
        src = Gen(rng).program(rng.randint(5, args.statements))
        with open(path, "w") as f:
            f.write(src)
        stats["programs"] += 1
        rc, ours, err = run(runner, path)
        if rc is None:
            stats["timeouts"] += 1
            continue
        if is_crash(rc, err):
            stats["crashes"] += 1
            keep = os.path.join(out, "crash-%d.py" % stats["crashes"])
            with open(keep, "w") as f:
                f.write(src)
            with open(keep + ".err", "w") as f:
                f.write(err)
            continue
        trc, theirs, terr = run([args.python, "-B"], path)
        if trc is None:
            continue
        why = compare(ours, theirs, filtered)
        if why is not None:
            stats["differences"] += 1
            keep = os.path.join(out, "diff-%d.py" % stats["differences"])
            with open(keep, "w") as f:
                f.write(src)
            with open(keep + ".txt", "w") as f:
                f.write(why + "\n--- core runner (status %s)\n%s%s\n--- CPython (status %s)\n%s%s" %
                        (rc, ours, err, trc, theirs, terr))
        if time.time() - last_report > 60:
            last_report = time.time()
            print("difffuzz:", stats, file=sys.stderr, flush=True)
    print("difffuzz seed %d, output in %s" % (args.seed, out))
    for k, v in stats.items():
        print("%s: %d" % (k, v))
    print("programs whose comparison stopped at a dialect difference, by kind (exceptions: core runner / CPython):")
    for k, v in sorted(filtered.items(), key=lambda kv: -kv[1]):
        print("  %6d  %s" % (v, k))
    return 0


if __name__ == "__main__":
    sys.exit(main())

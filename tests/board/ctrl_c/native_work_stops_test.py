#!/usr/bin/env python3
"""Native work whose size the program chooses stops for Ctrl-C on the console
(a KeyboardInterrupt traceback) and for SIGTERM (the clean end: status 143,
and the file the program wrote before is whole on the drive), each case
given an input that would keep it busy for minutes, or as long as the
board's heap allows (the class walks are linear; a substring search is text
length times needle length).  The work runs in one
native call: a sort, a set built from keys whose __eq__ and __hash__ never
jump, a walk over a class graph where every class derives from the two
below, a substring search; and the report of an exception whose message
never ends.

Each row is (name, set-up, the native work): the set-up runs before "go",
the work after it; a row is stopped once the console shows "go".  The host
waits long for the end (the machine may be busy), and the work never
finishes in that time.

Usage: native_work_stops_test.py --brasswick EXE --bk-flash EXE
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

PROLOGUE = """\
with open("/before.txt", "w") as f:
    f.write("written before\\n")
"""

# Two long strings that differ in their last character, 24 000 times: every
# comparison of the sort reads them whole, and the sort makes hundreds of
# thousands of comparisons.
LONG_STRINGS = 's = "x" * 100_000\nt = s[:-1] + "y"\nitems = [s, t] * 12_000\n'

# Keys that all collide, compared by code that never jumps (each comparison
# reads two long tuples that differ in their last item).
COLLIDING_KEYS = """\
big, other = (0,) * 20_000, (0,) * 19_999 + (1,)
class K:
    __hash__ = lambda self: 1
    __eq__ = lambda self, key: big == other
keys = [K() for _ in range(5000)]
"""

# A ladder of 400 levels: each level's two classes derive from both of the
# level below, so a walk over every path would take 2**400 steps.
LADDER = """\
a, b = type("A", (), {}), type("B", (), {})
for level in range(400):
    a, b = type("A", (a, b), {}), type("B", (a, b), {})
x = a()
"""

# A text and a needle that matches at every place but its last character.
TEXT = 'text = "a" * 400_000\nneedle = "a" * 200_000 + "b"\n'
# The same, small enough that the heap also holds split's copy of the text.
SPLIT_TEXT = 'text = "a" * 200_000\nneedle = "a" * 100_000 + "b"\n'

# A chain of 10 000 exceptions, each the context of the next.
CHAIN = """import traceback
e = None
for i in range(10_000):
    v = ValueError(i)
    v.__context__ = e
    e = v
"""

# A list of two references to the level below, 60 levels deep: its text
# never ends.
DOUBLED = "a = [0]\nfor _ in range(60):\n    a = [a, a]\n"

CASES = (
    ("sort", LONG_STRINGS, "items.sort(reverse=True)"),
    ("sorted reverse", LONG_STRINGS, "sorted(items, reverse=True)"),
    ("sort with a key that never jumps", LONG_STRINGS, "items.sort(key=lambda v: v, reverse=True)"),
    ("sort by __lt__ that never jumps",
     LONG_STRINGS + "class L:\n    __lt__ = lambda self, other: self.v < other.v\n"
     "    def __init__(self, v):\n        self.v = v\n"
     "items = [L(s), L(t)] * 12_000\n", "items.sort(reverse=True)"),
    ("set", COLLIDING_KEYS, "set(keys)"),
    ("frozenset", COLLIDING_KEYS, "frozenset(keys)"),
    ("set update", COLLIDING_KEYS, "set().update(keys)"),
    ("dict.fromkeys", COLLIDING_KEYS, "dict.fromkeys(keys)"),
    ("isinstance", LADDER, "isinstance(x, (int,) * 40_000)"),
    ("issubclass", LADDER, "issubclass(a, (str,) * 40_000)"),
    ("find", TEXT, "text.find(needle)"),
    ("rfind", TEXT, "text.rfind(needle)"),
    ("count", TEXT, "text.count(needle)"),
    ("in", TEXT, "needle in text"),
    ("replace", TEXT, "text.replace(needle, '')"),
    ("split", SPLIT_TEXT, "text.split(needle)"),
    ("bytes find", TEXT.replace('"a"', 'b"a"').replace('"b"', 'b"b"'), "text.find(needle)"),
    ("printing a chain of exceptions", CHAIN, "for _ in range(1000):\n    traceback.print_exception(e)"),
    ("report of a message without end", DOUBLED, "raise ValueError(a)"),
)


def program(setup, work):
    return (PROLOGUE + setup + 'print("go")\n' + work + '\nprint("finished")\n').encode()


def start(args, tmp, name, setup, work):
    # The row's drive is made once, for Ctrl-C; SIGTERM's run gets a copy.
    made = os.path.join(tmp, name.replace(" ", "_") + ".bin")
    image = made + ".run"
    if not os.path.exists(made):
        bh.make_image(args.bk_flash, made, {"/code.py": program(setup, work)})
    shutil.copyfile(made, image)
    proc = bh.start_console_board(args.brasswick, image, tmp)
    try:
        seen = bh.read_console_until(proc, b"go\r\n", name)
    except BaseException:
        bh.kill_board(proc)
        raise
    return image, proc, seen


def ctrl_c_stops(args, tmp, name, setup, work):
    _, proc, seen = start(args, tmp, name, setup, work)
    try:
        proc.stdin.write(b"\x03")
        proc.stdin.flush()
        # The traceback may come with "go" (a report that began at once).
        console = seen + bh.read_console_until(proc, b"Code done running.", name)
    finally:
        bh.kill_board(proc)
    assert b"finished" not in console, "%s: the work finished before Ctrl-C stopped it" % name
    assert b"Traceback" in console and b"KeyboardInterrupt" in console, "%s: no KeyboardInterrupt:\n%r" % (
        name, console[-500:])


def sigterm_ends(args, tmp, name, setup, work):
    image, proc, _ = start(args, tmp, name, setup, work)
    console = bh.sigterm_ends_cleanly(proc, name)
    assert b"finished" not in console, "%s: the work finished before SIGTERM ended it" % name
    assert bh.drive_get(args.bk_flash, image, "/before.txt") == b"written before\n", name


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="native-work-") as tmp:
        for name, setup, work in CASES:
            ctrl_c_stops(args, tmp, name, setup, work)
            sigterm_ends(args, tmp, name, setup, work)
            print("%s: stopped by Ctrl-C and by SIGTERM" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())

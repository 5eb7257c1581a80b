#!/usr/bin/env python3
"""Ctrl-C (SIGINT) stops every built-in call whose length the program
chooses: each row makes one call long (minutes, or as long as a 128 MiB
heap allows) and the runner must print its KeyboardInterrupt traceback and
end with status 1 within a generous bound of host time.  The report of an
exception that ended the program, and the text of a SystemExit's value,
stop the same way, and the interrupt is reported after it.

Usage: long_calls_stop.py RUNNER GROUP [ROW ...]
GROUP names a table (CTest runs each apart); rows named after it run
alone.  The exit status is the number of rows that did not stop.
"""
import os
import signal
import subprocess
import sys
import time

# The host waits this long after SIGINT (the machine may be busy).
BOUND = 30.0
HEAP = "128M"

# 300 000 distinct string keys: their hashes have 8 bits, so every probe
# walks a run as long as the table (length x length in all).
KEYS = "keys = [str(i) + 'k' for i in range(300_000)]\n"
# A set whose table is full of the slots of removed keys, with one key left
# and no empty slot (set(range(n)) fills a table of n slots whole, for n
# one of the table's sizes): a lookup of a key not there walks every slot,
# one step a slot.
REMOVED = "s = set(range(185_323))\ns.difference_update(range(185_322))\nkeys = list(range(100_000))\n"
# The same keys as JSON texts.
JSON_KEYS = ("import json\ntext = '{' + ','.join('\"%d\": 0' % i for i in range(300_000)) + '}'\n"
             "arr = '[' + ','.join('\"%d\"' % i for i in range(300_000)) + ']'\n")
# Many references to one long string, and an equal string that is another
# object: each comparison reads both whole.
LONG_EQUAL = ("n = 1_000_000\ns = 'x' * n\nt = 'x' * (n - 1) + 'x'\nitems = [s] * 5_000_000\n"
              "others = [t] * 5_000_000\n")
LONG_EQUAL_BYTES = LONG_EQUAL.replace("'x'", "b'x'")
# A text whose every character is in `chars`, found only at its end.
STRIP = "text = 'a' * 3_000_000\nchars = 'b' * 3_000_000 + 'a'\n"
STRIP_BYTES = STRIP.replace("'a'", "b'a'").replace("'b'", "b'b'")
STRIP_BYTEARRAY = STRIP_BYTES.replace("text = ", "text = bytearray(") .replace("3_000_000\nchars", "3_000_000)\nchars")
# Small ints 0 .. 1 407 327 fill the first slots of a table of 2 110 993
# (set(range(n)) grows when full, and 1 407 327 slots is a size it passes),
# one run of keys.  The far keys' start slots fall in that run, so every
# probe for one walks the rest of the run in a single pass.
RUN = "s = set(range(1_407_328))\nfar = set(range(2_110_993, 2_110_993 + 700_000))\n"
# (dict.fromkeys would size the table from the range's length.)
DICT_RUN = ("r = range(1_407_328)\ns = dict(zip(r, r))\nr = range(2_110_993, 2_110_993 + 700_000)\n"
            "far = dict(zip(r, r))\n")
NUMPY = "from ulab import numpy as np\nfrom ulab import scipy\n"
# (A cubic call that a heap of this size makes only seconds long is made
# a thousand times by native calls, sum over map: calls count as one unit
# of a turn each, so that without a turn of its own the call holds Ctrl-C
# for minutes.)
# A structure whose text never ends: a list of two references to the
# level below, 60 levels deep.
DOUBLED = "a = [0]\nfor _ in range(60):\n    a = [a, a]\n"
GETTER = ("class X:\n    @property\n    def forever(self):\n        while True:\n            pass\n"
          "x = X()\n")
LOOPING_STR = "class Forever:\n    def __str__(self):\n        while True:\n            pass\n"

TABLES = {
    "hash": (
        ("set", KEYS, "set(keys)"),
        ("frozenset", KEYS, "frozenset(keys)"),
        ("set update", KEYS, "set().update(keys)"),
        ("set union", KEYS, "set().union(keys)"),
        ("json object", JSON_KEYS, "json.loads(text)"),
        ("set of json strings", JSON_KEYS + "items = json.loads(arr)\n", "set(items)"),
        ("difference_update over removed slots", REMOVED, "s.difference_update(keys)"),
        ("difference over removed slots", REMOVED, "s.difference(keys)"),
        ("symmetric_difference over removed slots", REMOVED, "s.symmetric_difference(keys)"),
        ("intersection over removed slots", REMOVED, "s.intersection(keys)"),
        ("set update past a run of small ints", RUN, "s.update(far)"),
        ("intersection past a run of small ints", RUN, "s.intersection(far)"),
        ("dict update past a run of small ints", DICT_RUN, "s.update(far)"),
    ),
    "equal": (
        ("list.count", LONG_EQUAL, "items.count(t)"),
        ("list.index", LONG_EQUAL + "u = t[:-1] + 'y'\n", "items.index(u)"),
        ("in a list", LONG_EQUAL + "u = t[:-1] + 'y'\n", "u in items"),
        ("list ==", LONG_EQUAL, "items == others"),
        ("bytes list.count", LONG_EQUAL_BYTES, "items.count(t)"),
    ),
    "text": (
        ("startswith a tuple of long prefixes", "text = 'a' * 2_000_000\nfixes = ('a' * 1_999_999 + 'b',) * 5_000_000\n",
         "text.startswith(fixes)"),
        ("endswith a tuple of long suffixes", "text = 'a' * 2_000_000\nfixes = ('a' * 1_999_999 + 'b',) * 5_000_000\n",
         "text.endswith(fixes)"),
        ("rsplit with a limit", "text = 'a' * 2_000_000\nsep = 'a' * 1_000_000 + 'b'\n", "text.rsplit(sep, 1)"),
        # The bits of 7 ** 3_000_000, made by a shift and a short division
        # (the power itself takes longer to make than to stop).
        ("decimal text of a long int", "n = (1 << 8_421_000) // 3\n", "str(n)"),
        ("printing a structure without end", DOUBLED, "print(a)"),
    ),
    "numeric": (
        ("polyval", NUMPY + "p = np.ones(400_000)\nx = np.ones(400_000)\n", "np.polyval(p, x)"),
        ("convolve", NUMPY + "a = np.ones(400_000)\nb = np.ones(400_000)\n", "np.convolve(a, b)"),
        ("sosfilt", NUMPY + "sos = np.ones((300_000, 6))\nx = np.ones(300_000)\n", "scipy.signal.sosfilt(sos, x)"),
        ("dot", NUMPY + "m = np.ones((1000, 1000))\n", "sum(map(len, map(np.dot, [m] * 1000, [m] * 1000)))"),
        ("inverse", NUMPY + "m = np.eye(1000) * 2\n", "sum(map(len, map(np.linalg.inv, [m] * 1000)))"),
        ("determinant", NUMPY + "m = np.eye(1000) * 2\n", "sum(map(np.linalg.det, [m] * 1000))"),
        ("qr", NUMPY + "m = np.eye(1000)\n", "sum(map(len, map(np.linalg.qr, [m] * 1000)))"),
        ("eig", NUMPY + "m = np.eye(500) + np.ones((500, 500)) * 0.001\n", "sum(map(len, map(np.linalg.eig, [m] * 1000)))"),
        ("cholesky", NUMPY + "m = np.eye(1000) * 4\n", "sum(map(len, map(np.linalg.cholesky, [m] * 1000)))"),
        ("diff of a high order", NUMPY + "a = np.ones(400_000)\n", "np.diff(a, n=399_999)"),
        ("polyfit of a high degree", NUMPY + "x = np.ones(2_000_000)\n", "np.polyfit(x, x, 300)"),
        ("fft of a length not a power of two", NUMPY + "x = np.ones(300_001)\n", "np.fft.fft(x)"),
        ("spectrogram of a length not a power of two", NUMPY + "from ulab import utils\nx = np.ones(300_001)\n",
         "utils.spectrogram(x)"),
    ),
    "attributes": (
        ("dir of an object whose attribute never returns", GETTER, "dir(x)"),
        ("hasattr of an attribute that never returns", GETTER, "hasattr(x, 'forever')"),
    ),
    # Native calls each linear in their input, made thousands of times by a
    # native loop (sum over map): each call is one unit of that loop's turn.
    # (Results of 10 MB or less, so that a fragmented heap still holds them.)
    "calls": (
        ("list.count of ints", "a = [0] * 20_000_000\n", "sum(map(a.count, [0] * 1000))"),
        ("crc32", "import binascii\nb = bytes(60_000_000)\n", "sum(map(binascii.crc32, [b] * 1000))"),
        ("str.lower", "s = 'A' * 10_000_000\n", "sum(map(len, map(str.lower, [s] * 5000)))"),
        ("len of non-ASCII text", "s = '\u00e9' * 30_000_000\n", "sum(map(len, [s] * 1000))"),
        ("decode", "b = '\u00e9'.encode() * 5_000_000\n", "sum(map(len, map(bytes.decode, [b] * 5000)))"),
        ("ulab sum", NUMPY + "x = np.ones(10_000_000)\n", "sum(map(np.sum, [x] * 1000))"),
        ("ulab fft", NUMPY + "x = np.ones(2 ** 20)\n", "sum(map(len, map(np.fft.fft, [x] * 1000)))"),
        ("format of a wide field", "", "'{:>100000000}'.format(1)"),
        ("percent of a wide field", "", "'%100000000d' % 1"),
    ),
    "report": (
        ("report of a message without end", DOUBLED, "raise ValueError(a)"),
        ("report of a message whose str never returns", LOOPING_STR, "raise ValueError(Forever())"),
        ("report of sys.exit with a structure without end", DOUBLED + "import sys\n", "sys.exit(a)"),
        ("report of sys.exit with a str that never returns", LOOPING_STR + "import sys\n", "sys.exit(Forever())"),
    ),
}

# Calls that once cost length x length and now cost the lengths added: a
# text and a set of characters both long are stripped within the bound.
FINISH = {
    "text": (
        ("strip", STRIP, "text.strip(chars)"),
        ("lstrip", STRIP, "text.lstrip(chars)"),
        ("rstrip", STRIP, "text.rstrip(chars)"),
        ("bytes strip", STRIP_BYTES, "text.strip(chars)"),
        ("bytes lstrip", STRIP_BYTES, "text.lstrip(chars)"),
        ("bytes rstrip", STRIP_BYTES, "text.rstrip(chars)"),
        ("bytearray strip", STRIP_BYTEARRAY, "text.strip(chars)"),
        ("bytearray rstrip", STRIP_BYTEARRAY, "text.rstrip(chars)"),
    ),
}


def finishes(runner, name, setup, work):
    """Runs the row without an interrupt; answers what went wrong (None
    when it finished within the bound)."""
    code = setup + work + "\nprint('finished')\n"
    try:
        proc = subprocess.run([runner, "--heap", HEAP, "-c", code], capture_output=True, timeout=BOUND)
    except subprocess.TimeoutExpired:
        return "did not finish within %g s" % BOUND
    if (proc.returncode, proc.stdout) != (0, b"finished\n"):
        return "ended with %d: %r %r" % (proc.returncode, proc.stdout[-300:], proc.stderr[-300:])
    print("%s: finished" % name)
    return None


def stops(runner, name, setup, work):
    """Runs the row, sends SIGINT once the work is under way, and answers
    what went wrong (None when it stopped as it should)."""
    code = setup + "print('go', flush=True)\n" + work + "\nprint('finished')\n"
    proc = subprocess.Popen([runner, "--heap", HEAP, "-c", code], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, bufsize=0)
    try:
        first = proc.stdout.readline()
        if first != b"go\n":
            proc.kill()
            out, err = proc.communicate()
            return "set-up failed: %r" % ((first + out)[-300:] + err[-300:])
        time.sleep(0.5)
        proc.send_signal(signal.SIGINT)
        sent = time.monotonic()
        try:
            out, err = proc.communicate(timeout=BOUND)
        except subprocess.TimeoutExpired:
            return "did not stop within %g s of SIGINT" % BOUND
        took = time.monotonic() - sent
        tail = out[-2000:]
        if b"finished" in out:
            return "finished before SIGINT stopped it"
        if proc.returncode != 1 or not tail.endswith(b"KeyboardInterrupt: \n"):
            return "ended with %d, not KeyboardInterrupt: %r %r" % (proc.returncode, tail[-300:], err[-300:])
        print("%s: stopped %.1f s after SIGINT" % (name, took))
        return None
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def main():
    runner, group, picked = sys.argv[1], sys.argv[2], sys.argv[3:]
    failures = 0
    rows = [(stops, row) for row in TABLES[group]] + [(finishes, row) for row in FINISH.get(group, ())]
    for check, (name, setup, work) in rows:
        if picked and name not in picked:
            continue
        fault = check(runner, name, setup, work)
        if fault is not None:
            failures += 1
            print("FAIL %s: %s" % (name, fault))
    return failures


if __name__ == "__main__":
    sys.exit(main())

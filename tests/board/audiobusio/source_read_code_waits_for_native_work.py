# Code a sound source's read runs on the output's thread (a Python block
# device under a playing WAV) runs where the program is between bytecodes or
# waits, never inside the program's native work: read code that clears,
# grows or replaces what a probe, a set operation, a search or a sort works
# on while it runs leaves each such call's answer that of the data before
# the change or after it, never a mix, a lost key or a crash.  Each row runs
# its work again and again until the read code has run once, then once more.
# board: lib ram_block_device
# board: lib audio_read_hook
import gc
import time

import board
from audio_read_hook import mount_sound

device, sound = mount_sound()
i2s = board.I2SOUT()
i2s.play(sound(), loop=True)

# Keys of an 8-bit string hash crowd into few start slots: every probe walks.
KEYS = ["key%d" % i for i in range(1500)]
MORE = ["more%04d" % i for i in range(1500)]
HALF = set(KEYS[::2])


def table(kind, keys):
    return {k: 0 for k in keys} if kind is dict else set(keys)


def changes(kind):
    """What the read code does to a dict or a set of KEYS, each in one call
    but the replacement, which the program may see half done (empty)."""
    more = table(kind, MORE)

    def replace(c):
        c.clear()
        c.update(table(kind, reversed(KEYS)))

    return (("clears", lambda c: c.clear()), ("grows", lambda c: c.update(more)), ("replaces", replace))


def lookups(c):
    if isinstance(c, dict):
        return list(map(c.get, KEYS))
    return c.intersection(KEYS)


def update(c):
    fresh = {} if isinstance(c, dict) else set()
    fresh.update(c)
    return fresh


def sort(c):
    c.sort()
    return c[:]


# (name, what is made, what it is changed with, the work on it)
ROWS = []
for kind in (dict, set):
    for change_name, change in changes(kind):
        def make(kind=kind):
            return table(kind, KEYS)
        name = kind.__name__ + " " + change_name + ": "
        ROWS.append((name + "lookups", make, change, lookups))
        ROWS.append((name + "update", make, change, update))
        if kind is set:
            ROWS.append((name + "difference", make, change, lambda c: c - HALF))

def put(b, data):
    b[:] = data


def cut(b):
    put(b, b[:0])


# Forty needles, each behind a long run of near matches: a count reads every
# byte many times, and its answer tells what it read.  (A bytearray cleared
# or grown leaves its old bytes where the count reads them.)
NEEDLE = b"a" * 64 + b"b"
TEXT = (b"a" * 900 + b"b" + b"c" * 99) * 40
ROWS.append(("bytearray replaces: count", lambda: bytearray(TEXT), lambda b: put(b, b"c" * len(TEXT)),
             lambda b: b.count(NEEDLE)))

# Six thousand numbers in a scattered order.
UNSORTED = [i * 7919 % 10007 for i in range(6000)]
for change_name, change in (("clears", cut), ("grows", lambda c: c.extend(range(10007, 12000))),
                            ("replaces", lambda c: put(c, UNSORTED[::-1]))):
    ROWS.append(("list " + change_name + ": sort", lambda: UNSORTED[:], change, sort))


def copied(c):
    return c.copy() if hasattr(c, "copy") else c[:]


def attempt(work, c):
    """The work's answer, or the error it raised (never an allowed answer)."""
    try:
        return work(c)
    except Exception as e:
        return e


def run(name, make, change, work):
    gc.collect()
    c = make()
    before = work(copied(c))
    changed = copied(c)
    change(changed)
    allowed = [before, work(changed)]
    if "replaces" in name and isinstance(c, (dict, set)):
        allowed.append(work(type(c)()))
    if work is sort:
        # The read code may run between the sort and its copy.
        sorted_then_changed = before[:]
        change(sorted_then_changed)
        allowed.append(sorted_then_changed)
    ran = []

    def hook():
        try:
            change(c)
        finally:
            ran.append(True)

    device.hook = hook
    wrong = 0
    for _ in range(50):
        if work is sort and not ran:
            c[:] = UNSORTED
        wrong += attempt(work, c) not in allowed
        if ran:
            break
    while not ran:
        time.sleep(0.01)
    wrong += attempt(work, c) not in allowed[1:]
    print(name, "wrong" if wrong else "whole", wrong or "")


for row in ROWS:
    run(*row)
i2s.stop()

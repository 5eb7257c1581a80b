#!/usr/bin/env python3
"""The core runner's --heap option.

    heap_option.py BK_CORE gives_room          a larger heap runs a program
                                               the board's heap cannot
    heap_option.py BK_CORE rejects_bad_sizes   bad sizes stop before the
                                               program, with a message

Each failed check prints what went wrong; the exit status is the number of
failed checks."""
import subprocess
import sys

RUNNER, MODE = sys.argv[1], sys.argv[2]
failures = 0

# Holds 3 MiB at once: more than the board's 1 MiB port heap can give.
BIG_PROGRAM = "import sys\nblocks = [bytearray(512 * 1024) for _ in range(6)]\nprint(len(blocks), sys.argv[1:])"
BIG_OUTPUT = "6 ['x']\n"


def check(name, ok, detail):
    global failures
    if not ok:
        failures += 1
        print("FAIL %s: %s" % (name, detail))


def run(args):
    proc = subprocess.run([RUNNER] + args, capture_output=True, timeout=120)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")


if MODE == "gives_room":
    rc, out, err = run(["-c", BIG_PROGRAM, "x"])
    check("the default heap is the board's", rc == 1 and "MemoryError" in out,
          "3 MiB fit in the default heap: %r" % ((rc, out, err),))
    for size in ["8M", "8m", "8192K", "8192k", "8388608"]:
        rc, out, err = run(["--heap", size, "-c", BIG_PROGRAM, "x"])
        check("--heap %s" % size, (rc, out) == (0, BIG_OUTPUT),
              "the program did not run in the larger heap: %r" % ((rc, out, err),))
    # After the program, an option is one of its arguments.
    rc, out, err = run(["--heap", "2M", "-c", "import sys\nprint(sys.argv)", "--heap", "1x"])
    check("arguments after the program", (rc, out) == (0, "['-c', '--heap', '1x']\n"),
          "options after the program were not left to it: %r" % ((rc, out, err),))
elif MODE == "rejects_bad_sizes":
    # Below the least heap the runner starts in, above the largest, and not
    # a size at all.
    for size in ["", "0", "100K", "262143", "129M", "131073K", "99999999999999999999999",
                 "-1M", "+1M", " 1M", "1MB", "1G", "1.5M", "abc", "M"]:
        rc, out, err = run(["--heap", size, "-c", "print('ran')"])
        expected = "bk-core: bad heap size '%s': give bytes, with an optional K or M suffix, from 256K to 128M\n" % size
        check("--heap %r" % size, (rc, out, err) == (2, "", expected),
              "expected status 2 and the message, got %r" % ((rc, out, err),))
    # The limits themselves are good sizes.
    for size in ["256K", "262144", "128M"]:
        rc, out, err = run(["--heap", size, "-c", "print('ran')"])
        check("--heap %s" % size, (rc, out) == (0, "ran\n"), "a size within the limits failed: %r" % ((rc, out, err),))
    rc, out, err = run(["--heap"])
    check("--heap without a size", rc == 2 and out == "" and err.startswith("usage: bk-core [--heap SIZE]"),
          "expected the usage and status 2, got %r" % ((rc, out, err),))
else:
    sys.exit("heap_option.py: unknown check %s" % MODE)

sys.exit(failures)

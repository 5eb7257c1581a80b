#!/usr/bin/env python3
"""Prints the output of the tests that failed in a CTest run, read from its
LastTest.log, so that it stands at the end of a long run's output where a
reader of only the tail still finds why each test failed.

Usage: show-failed-tests.py BUILD/Testing/Temporary/LastTest.log
"""
import re
import sys

LINES_PER_TEST = 80
BLOCK = re.compile(r"^\d+/\d+ Testing: (.+?)\n(.*?)^Test (Passed|Failed)", re.M | re.S)


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        log = f.read()
    for name, body, verdict in BLOCK.findall(log):
        if verdict == "Passed":
            continue
        output = body.split("Output:\n", 1)[-1].split("<end of output>", 1)[0]
        lines = output.strip("-\n").splitlines()[-LINES_PER_TEST:]
        print("==== %s failed; its last %d lines of output:" % (name, len(lines)))
        print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""tools/run_bound.py tells a hung run from a slow one: a child past its
processor bound fails naming it, with its output's last bytes, also when
the loop runs in a grandchild; an idle child fails at the wait bound; a
child starved by a SIGSTOP/SIGCONT duty cycle (a tenth of a processor)
passes though its wall time is far past its processor bound, and so does
one that sleeps but keeps writing.

    run_bound_test.py SOURCE_DIR
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))
import run_bound  # noqa: E402

PY = sys.executable
BUSY = "print('started', flush=True)\nwhile True: pass"
# Computes half a processor second, however slowly it is given it.
WORK = "import time\nwhile time.process_time() < 0.5: pass\nprint('done')"
# Runs WORK stopped nine tenths of the time: a machine far busier than any.
STARVED = """
import signal, subprocess, sys, time
worker = subprocess.Popen([sys.executable, "-c", %r])
while worker.poll() is None:
    time.sleep(0.02)
    worker.send_signal(signal.SIGSTOP)
    time.sleep(0.18)
    worker.send_signal(signal.SIGCONT)
sys.exit(worker.returncode)
""" % WORK
TALKS = "import time\nfor i in range(12):\n    print(i, flush=True)\n    time.sleep(0.4)"

# (what, command, processor bound, wait bound, the failure's words or None
# for a pass)
CASES = [
    ("a busy child", [PY, "-c", BUSY], 1, 60, ["a busy child used more than 1 s of processor time", "started"]),
    ("a busy grandchild", ["sh", "-c", "%s -c 'while True: pass'; true" % PY], 1, 60,
     ["a busy grandchild used more than 1 s"]),
    ("an idle child", [PY, "-c", "import time; time.sleep(1000)"], 60, 2, ["an idle child neither computed nor wrote for 2 s"]),
    ("an idle child that wrote", ["sh", "-c", "echo early; sleep 1000"], 60, 2, ["neither computed", "early"]),
    ("a starved child", [PY, "-c", STARVED], 2, 3, None),
    ("a child that sleeps and writes", [PY, "-c", TALKS], 2, 2, None),
]


def main():
    failures = []
    for what, cmd, cpu, wait, words in CASES:
        started = time.monotonic()
        try:
            done = run_bound.run(cmd, what, cpu, wait)
            got = None
        except run_bound.Exceeded as e:
            got = str(e)
        took = time.monotonic() - started
        if words is None and got is not None:
            failures.append("%s: failed: %s" % (what, got))
        elif words is None and done.returncode != 0:
            failures.append("%s: status %d" % (what, done.returncode))
        elif words is None and what == "a starved child" and took <= cpu:
            failures.append("%s: took %.1f s, no more than its processor bound: it was not starved" % (what, took))
        elif words is not None and (got is None or not all(w in got for w in words)):
            failures.append("%s: expected a failure with %r, got %r" % (what, words, got))
        print("%s: %s in %.1f s" % (what, "passed" if got is None else "failed", took))
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

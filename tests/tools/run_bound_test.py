#!/usr/bin/env python3
"""tools/run_bound.py tells a hung run from a slow one: a child past its
processor bound fails naming it, with its output's last bytes, also when
the loop runs in a grandchild, or in one whose parent ended; a child that
prints without end fails once its output is past the output bound, before
it fills the harness's memory; a caller that did not run for a while (a
starved or stopped test) does not count that while against an idle child;
a failed run
leaves none of its processes running; an idle or stopped child fails at
the wait bound; a child starved by a SIGSTOP/SIGCONT duty cycle (a tenth
of a processor), or by the lowest priority on a core with busy loops (far
less than a hundredth), passes though its wall time is far past its
processor bound, and so does one that sleeps but keeps writing.

    run_bound_test.py SOURCE_DIR
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(sys.argv[1], "tools"))
import run_bound  # noqa: E402

PY = sys.executable
# In every loop's command line, so that a loop this test left running is
# found (and not another copy's).
MARK = "# run_bound_test %d loop" % os.getpid()
LOOP = "while True: pass  " + MARK
BUSY = "print('started', flush=True)\n" + LOOP
# The first processor this test may use: the low priority child and the
# busy loops beside it share it.
CORE = min(os.sched_getaffinity(0))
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
# WORK at the lowest priority on CORE.
LOW = "import os\nos.sched_setaffinity(0, {%d})\nos.nice(19)\n%s" % (CORE, WORK.replace("0.5", "0.1"))
TALKS = "import time\nfor i in range(12):\n    print(i, flush=True)\n    time.sleep(0.4)"

# (what, command, processor bound, wait bound, the failure's words or None
# for a pass, busy loops on CORE meanwhile)
CASES = [
    ("a busy child", [PY, "-c", BUSY], 1, 60, ["a busy child used more than 1 s of processor time", "started"], 0),
    ("a busy grandchild", ["sh", "-c", "%s -c '%s'; true" % (PY, LOOP)], 1, 60,
     ["a busy grandchild used more than 1 s"], 0),
    ("an orphaned busy grandchild", ["sh", "-c", "%s -c '%s' & exit 0" % (PY, LOOP)], 1, 5,
     ["an orphaned busy grandchild used more than 1 s"], 0),
    ("a loud child", [PY, "-c", "while True: print('x' * 999)"], 5, 60,
     ["a loud child wrote more than 64 MiB", "xxx"], 0),
    ("an idle child", [PY, "-c", "import time; time.sleep(1000)"], 60, 2,
     ["an idle child neither computed nor wrote for 2 s"], 0),
    ("an idle child that wrote", ["sh", "-c", "echo early; sleep 1000"], 60, 2, ["neither computed", "early"], 0),
    ("a stopped child", [PY, "-c", "import os, signal\nprint('up', flush=True)\nos.kill(os.getpid(), signal.SIGSTOP)"],
     60, 2, ["neither computed", "up"], 0),
    ("a starved child", [PY, "-c", STARVED], 2, 3, None, 0),
    ("a child starved by its priority", [PY, "-c", LOW], 2, 2, None, 3),
    ("a child that sleeps and writes", [PY, "-c", TALKS], 2, 2, None, 0),
]


def left_running():
    """The pids of loops this test started that still run."""
    pids = []
    for name in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                if MARK.encode() in f.read() and int(name) != os.getpid():
                    pids.append(int(name))
        except (OSError, ValueError):
            pass
    return pids


def stalled_caller():
    """A caller that does not run for longer than the wait bound (its
    process starved or stopped) did not watch the tree then: the idle child
    fails only after the wait bound of checks that follow.  A failure's
    words, or None."""
    proc = subprocess.Popen([PY, "-c", "import time; time.sleep(1000)"])
    try:
        bound = run_bound.Bound(proc.pid, "a stalled caller's child", 60, 2, new=True)
        bound.check()
        time.sleep(4)
        started = time.monotonic()
        try:
            while True:
                bound.check()
                time.sleep(0.1)
        except run_bound.Exceeded:
            took = time.monotonic() - started
        return None if took >= 1.5 else "a stalled caller's child failed %.1f s after the stall" % took
    finally:
        proc.kill()
        proc.wait()


def main():
    failures = [f for f in [stalled_caller()] if f]
    for what, cmd, cpu, wait, words, busy in CASES:
        loops = [subprocess.Popen([PY, "-c", "import os\nos.sched_setaffinity(0, {%d})\n%s" % (CORE, LOOP)])
                 for _ in range(busy)]
        started = time.monotonic()
        try:
            done = run_bound.run(cmd, what, cpu, wait)
            got = None
        except run_bound.Exceeded as e:
            got = str(e)
        took = time.monotonic() - started
        for loop in loops:
            loop.kill()
            loop.wait()
        stray = left_running()
        if stray:
            failures.append("%s: left %d loops running" % (what, len(stray)))
            for pid in stray:
                os.kill(pid, 9)
        if words is None and got is not None:
            failures.append("%s: failed: %s" % (what, got))
        elif words is None and done.returncode != 0:
            failures.append("%s: status %d" % (what, done.returncode))
        elif words is None and what == "a starved child" and took <= cpu:
            failures.append("%s: took %.1f s, no more than its processor bound: it was not starved" % (what, took))
        elif words is None and busy and took <= wait:
            failures.append("%s: took %.1f s, no more than its wait bound: it was not starved" % (what, took))
        elif words is not None and (got is None or not all(w in got for w in words)):
            failures.append("%s: expected a failure with %r, got %r" % (what, words, got))
        print("%s: %s in %.1f s" % (what, "passed" if got is None else "failed", took))
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

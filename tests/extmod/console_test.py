#!/usr/bin/env python3
"""select and poll on the core runner's console input (its standard input, a
pipe here), driven from outside: no byte typed, a byte typed while the
program waits, the input's end, time-outs, Ctrl-C while waiting, and a task
of the small event loop woken by typed input.

usage: console_test.py RUNNER
"""
import os
import select
import signal
import subprocess
import sys
import time

TIMEOUT = 60
HERE = os.path.dirname(os.path.abspath(__file__))

# The program's clock: ticks of the native task queue, read through a probe.
TICKS = """
from _asyncio import TaskQueue, Task
_q, _t = TaskQueue(), Task(None)
def ticks():
    _q.push(_t)
    _q.pop()
    return _t.ph_key
"""

# (name, program, bytes to send once "ready" shows (None: close the input
# at once), expected output)
CASES = [
    ("select on the input with nothing typed times out empty",
     "import select, sys\nprint(select.select([sys.stdin], [], [], 0.05))\n",
     b"", "([], [], [])\n"),
    ("select with no lists and a time-out returns after it",
     TICKS + "import select\nt0 = ticks()\nr = select.select([], [], [], 0.1)\n"
     "print(r, ticks() - t0 >= 100)\n",
     b"", "([], [], []) True\n"),
    ("poll with a time-out in milliseconds waits at least that long",
     TICKS + "import select, sys\np = select.poll()\np.register(sys.stdin, select.POLLIN)\n"
     "t0 = ticks()\nr = p.poll(120)\nprint(r, ticks() - t0 >= 120)\n",
     b"", "[] True\n"),
    ("a byte typed while select waits without limit makes the input readable",
     "import select, sys\nprint('ready', flush=True)\nr, w, x = select.select([sys.stdin], [sys.stdin], [], None)\n"
     "print(r == [sys.stdin], w, x, repr(sys.stdin.read(1)))\n",
     b"k", "ready\nTrue [] [] 'k'\n"),
    ("ipoll reports the typed byte once with the one-shot flag",
     "import select, sys\np = select.poll()\np.register(sys.stdin, select.POLLIN)\nprint('ready', flush=True)\n"
     "print([ev for s, ev in p.ipoll(-1, 1)], [ev for s, ev in p.ipoll(0)])\n",
     b"z", "ready\n[1] []\n"),
    ("the input's end is reported as a hang-up, in the exceptional list",
     "import select, sys\nr, w, x = select.select([sys.stdin], [], [], 0)\nprint(r, w, x == [sys.stdin])\n"
     "p = select.poll()\np.register(sys.stdin, select.POLLIN)\nprint([ev for s, ev in p.poll(0)])\n",
     None, "[] [] True\n[16]\n"),
    # The byte is typed only once the ticker has slept its three times while
    # the reader waited, whatever the machine's load.
    ("a task of the event loop waits for typed input while another sleeps",
     "import _loop as loop, sys\n"
     "async def reader():\n    await loop.wait_readable(sys.stdin)\n"
     "    print('read', repr(sys.stdin.read(1)))\n"
     "async def ticker():\n    for i in range(3):\n        await loop.sleep_ms(5)\n"
     "    print('ticker done')\n    print('ready', flush=True)\n"
     "async def main():\n    r = loop.create_task(reader())\n    t = loop.create_task(ticker())\n"
     "    await t\n    await r\n    print('both done')\n"
     "loop.run(main())\n",
     b"q", "ticker done\nready\nread 'q'\nboth done\n"),
]


def read_until(proc, text, deadline):
    got = b""
    while text.encode() not in got:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return got, False
        ready, _, _ = select.select([proc.stdout], [], [], remaining)
        if ready:
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                return got, False
            got += chunk
    return got, True


def run_case(runner, program, send):
    stdin = subprocess.PIPE
    if send is None:
        # The input has ended before the program starts: a pipe whose writer
        # is already closed, so that no scheduling delay can reorder the two.
        stdin, writer = os.pipe()
        os.close(writer)
    proc = subprocess.Popen([runner, "-c", program], cwd=os.path.join(HERE, "py"), stdin=stdin,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if send is None:
        os.close(stdin)
    try:
        shown = b""
        if send:
            shown, ok = read_until(proc, "ready", time.monotonic() + TIMEOUT)
            if not ok:
                return "never ready: %r" % shown
            # Give the program time to start its wait before the byte comes.
            time.sleep(0.2)
            proc.stdin.write(send)
            proc.stdin.flush()
        # The input stays open until the program ends, so that only what was
        # typed reaches it.
        out, err = proc.stdout.read(), proc.stderr.read()
        proc.wait(timeout=TIMEOUT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if proc.stdin is not None and not proc.stdin.closed:
            proc.stdin.close()
    return shown + out, err, proc.returncode


def ctrl_c_while_select_waits(runner):
    # The wait returns when the interrupt is pending; the interpreter raises
    # it at its next check, here the loop's jump back.
    # "ready" is printed inside the try, so that however late the interrupt
    # comes, the handler is in place.
    program = ("import select, sys\ntry:\n    print('ready', flush=True)\n    while True:\n"
               "        select.select([sys.stdin], [], [])\nexcept KeyboardInterrupt:\n    print('interrupted')\n")
    proc = subprocess.Popen([runner, "-c", program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        shown, ok = read_until(proc, "ready", time.monotonic() + TIMEOUT)
        if not ok:
            return "never ready: %r" % shown
        time.sleep(0.2)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=TIMEOUT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    text = (shown + out).decode("utf-8", "replace")
    if text != "ready\ninterrupted\n" or proc.returncode != 0:
        return "got %r (status %d): %s" % (text, proc.returncode, err.decode("utf-8", "replace"))
    return None


def main():
    runner = os.path.abspath(sys.argv[1])
    failed = 0
    for name, program, send, expected in CASES:
        result = run_case(runner, program, send)
        if isinstance(result, str):
            failed += 1
            print("FAIL %s: %s" % (name, result))
            continue
        out, err, rc = result
        if (out.decode("utf-8", "replace"), rc) != (expected, 0):
            failed += 1
            print("FAIL %s:\n  expected %r\n  got      %r (status %d)\n  stderr: %r"
                  % (name, expected, out, rc, err))
    problem = ctrl_c_while_select_waits(runner)
    if problem is not None:
        failed += 1
        print("FAIL Ctrl-C while select waits: %s" % problem)
    total = len(CASES) + 1
    print("%d passed, %d failed" % (total - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

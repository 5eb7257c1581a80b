#!/usr/bin/env python3
"""Who holds an image's lock decides how long the board and bk-flash wait
for it.  A lock kept after its taker has ended (and been collected) is
waited out, also while thousands of other locks are held and others are
taken and dropped all the while, as on a busy host; a live holder is
refused after the short grace, also when it shares the lock with a taker
that has ended.

Usage: image_lock_holders_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

# HOLD FILE ex|sh SECONDS live|ended: takes the file's lock and prints
# "held PID"; "ended" ends at once, its lock kept by a process it leaves
# behind (whose pid is printed), as a board killed a moment ago can keep
# its image on a loaded host.
HOLD = """\
import fcntl, os, sys, time
f = open(sys.argv[1], "rb")
fcntl.flock(f, fcntl.LOCK_EX if sys.argv[2] == "ex" else fcntl.LOCK_SH)
if sys.argv[4] == "ended":
    child = os.fork()
    if child == 0:
        time.sleep(float(sys.argv[3]))
        os._exit(0)
    print("held", child, flush=True)
    os._exit(0)
print("held", os.getpid(), flush=True)
time.sleep(float(sys.argv[3]))
"""

# Holds thousands of locks on files of its own, and takes and drops others
# without a pause until it is ended.
CROWD = """\
import fcntl, os, resource, sys
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
count = min(3000, hard - 100)
held = []
for i in range(count):
    f = open(os.path.join(sys.argv[1], "held"), "rb")
    fcntl.flock(f, fcntl.LOCK_SH)
    held.append(f)
churn = [open(os.path.join(sys.argv[1], "churn%d" % i), "wb") for i in range(50)]
print("crowd", count, flush=True)
while True:
    for f in churn:
        fcntl.flock(f, fcntl.LOCK_EX)
    for f in churn:
        fcntl.flock(f, fcntl.LOCK_UN)
"""


def hold(image, mode, seconds, how):
    """Starts a holder; its process and the pid that keeps the lock."""
    proc = subprocess.Popen([sys.executable, "-c", HOLD, image, mode, str(seconds), how], stdout=subprocess.PIPE)
    line = proc.stdout.readline().split()
    assert line[0] == b"held", line
    if how == "ended":
        proc.wait()  # collected: its pid is gone
    return proc, int(line[1])


def end(pid):
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="image-lock-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {"/code.py": b"print('hi')\n"})
        host = os.path.join(tmp, "note.txt")
        with open(host, "w") as f:
            f.write("from bk-flash\n")
        board = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--port-resets=1"]
        put = [args.bk_flash, image, "put", host, "/note.txt"]

        # A taker that has ended and been collected, its lock kept for 3 s,
        # among a crowd of other locks.
        open(os.path.join(tmp, "held"), "w").close()
        crowd = subprocess.Popen([sys.executable, "-c", CROWD, tmp], stdout=subprocess.PIPE)
        try:
            assert crowd.stdout.readline().startswith(b"crowd "), "the crowd of locks did not start"
            for command in (board, put):
                hold(image, "ex", 3, "ended")
                run = bh.run_to_end(command, command[0], cwd=tmp, env=bh.ENV)
                assert run.returncode == 0, "%s beside a crowd of locks: %r" % (command[0], run.stderr)
        finally:
            crowd.kill()
            crowd.wait()
        assert bh.drive_get(args.bk_flash, image, "/note.txt") == b"from bk-flash\n"

        # A live reader and an ended one share the lock, the ended one taken
        # last on the same processor, so that /proc/locks lists it first.
        # The write is refused after the short grace, at the first look at
        # the holders; the long one would look every few milliseconds for
        # half a minute.  Counted, not timed: a loaded host makes the grace
        # longer, never the looks more.
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
        live, _ = hold(image, "sh", 120, "live")
        _, kept_by = hold(image, "sh", 120, "ended")
        try:
            calls = os.path.join(tmp, "calls")
            run = bh.run_to_end(["strace", "-f", "-qq", "-o", calls, "-e", "trace=openat"] + put, "bk-flash",
                                text=True)
            assert run.returncode == 1 and "in use by a running board" in run.stderr, run.stderr
            with open(calls) as f:
                looks = sum('"/proc/locks"' in line for line in f)
            assert 1 <= looks <= 3, "a live holder was waited for: %d looks at the holders" % looks
        finally:
            live.kill()
            live.wait()
            end(kept_by)
    print("an ended taker's lock is waited out among many; a live holder is refused after the grace")
    return 0


if __name__ == "__main__":
    sys.exit(main())

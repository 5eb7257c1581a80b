"""Bounds a run of a process tree by what it does, not by the wall clock.

A loaded machine makes a run slow, never failed: a tree that still computes
(its processor time grows) or still writes is not hung, however long it
takes.  A run fails when it has used more processor time than its bound (a
runaway loop), or when it has neither computed nor written for the wait
bound (a deadlock, a wait that never ends).

    bound = Bound(proc.pid, "the board", cpu=600)
    ... bound.check(wrote=bool(chunk))  # raises Exceeded

or run(cmd, what, cpu) in place of subprocess.run(cmd, timeout=...).
"""
import os
import select
import subprocess
import threading
import time

# How long a tree may neither compute nor write: no process starved by a
# loaded machine goes that long without a share of a processor.
WAIT = 60.0
# Less than this share of one processor since the last sign of life is no
# computing: a process among seven others on one core still gets an eighth,
# while a board that rests takes none.
IDLE_SHARE = 0.01
# How often the tree's processor time is read (a scan of /proc).
EVERY = 1.0
TICK = os.sysconf("SC_CLK_TCK")


class Exceeded(Exception):
    """A bound ran out; the run's output so far is kept for the report."""

    def __init__(self, message, stdout=b"", stderr=b""):
        super().__init__(message)
        self.stdout, self.stderr = stdout, stderr


def _stat(pid):
    """(parent's pid, processor seconds of the process, its threads and the
    children it waited for)."""
    with open("/proc/%d/stat" % pid, "rb") as f:
        data = f.read()
    fields = data[data.rindex(b")") + 2:].split()
    return int(fields[1]), sum(int(x) for x in fields[11:15]) / TICK


def tree_seconds(root):
    """The processor seconds of `root` and its live descendants so far.  A
    child's time moves into its parent's count when it is waited for, so the
    sum hardly ever falls."""
    children, seconds = {}, {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                parent, used = _stat(int(name))
            except (OSError, ValueError, IndexError):
                continue  # ended meanwhile
            children.setdefault(parent, []).append(int(name))
            seconds[int(name)] = used
    total, todo = 0.0, [root]
    while todo:
        pid = todo.pop()
        total += seconds.get(pid, 0.0)
        todo += children.get(pid, [])
    return total


class Bound:
    """Watches the tree under `pid`: check() raises Exceeded once it has used
    more than `cpu` processor seconds, or has neither computed (a share of a
    processor of at least IDLE_SHARE) nor written for `wait` seconds."""

    def __init__(self, pid, what, cpu, wait=WAIT, new=False):
        """`new`: the process was just started, so its time so far counts."""
        self.pid, self.what, self.cpu, self.wait = pid, what, cpu, wait
        # The first reading of /proc waits for the first check that is due:
        # a caller racing a program's output must not wait for it.
        self.used = self._start = self._alive_used = None
        self._new = new
        self._read_at = self._alive_at = time.monotonic()

    def seconds(self):
        """Processor seconds used since the first reading (at the last)."""
        return 0.0 if self.used is None else self.used - self._start

    def check(self, wrote=False):
        now = time.monotonic()
        if wrote:
            self._alive_at, self._alive_used = now, self.used
        if now - self._read_at < EVERY:
            return
        self._read_at = now
        if self.used is None:
            self.used = self._alive_used = tree_seconds(self.pid)
            self._start = 0.0 if self._new else self.used
        else:
            self.used = max(self.used, tree_seconds(self.pid))
        if self._alive_used is None:
            self._alive_used = self.used
        if self.seconds() > self.cpu:
            raise Exceeded("%s used more than %g s of processor time (a runaway loop?)" % (self.what, self.cpu))
        grew = self.used - self._alive_used
        if grew > 0 and grew >= IDLE_SHARE * (now - self._alive_at):
            self._alive_at, self._alive_used = now, self.used
        elif now - self._alive_at > self.wait:
            raise Exceeded("%s neither computed nor wrote for %g s (hung?)" % (self.what, self.wait))


def tail(data, size=2000):
    return data[-size:]


def run(cmd, what, cpu, wait=WAIT, input=None, text=False, capture_output=True, **popen):
    """subprocess.run(cmd, capture_output=True, input=input, text=text)
    whose end is bounded by Bound(cpu, wait) instead of a time-out: a
    CompletedProcess, or Exceeded (the tree killed, its output's last bytes
    in the message)."""
    popen.setdefault("stdout", subprocess.PIPE)
    popen.setdefault("stderr", subprocess.PIPE)
    if input is not None:
        popen["stdin"] = subprocess.PIPE
        input = input.encode() if text else input
    proc = subprocess.Popen(cmd, **popen)
    out, err = finish(proc, what, cpu, wait, input)
    if text:
        out, err = (None if b is None else b.decode(errors="replace") for b in (out, err))
    return subprocess.CompletedProcess(cmd, proc.returncode, out, err)


def finish(proc, what, cpu, wait=WAIT, input=None):
    """Popen.communicate(input) of a started process, bounded by Bound(cpu,
    wait): its (stdout, stderr), or Exceeded as run() raises it."""
    out, err = bytearray(), bytearray()
    streams = {p.fileno(): buf for p, buf in ((proc.stdout, out), (proc.stderr, err)) if p is not None}
    if input is not None:
        # A thread, so that a reader slower than the input cannot hold the
        # loop that reads its output.
        def feed():
            try:
                proc.stdin.write(input)
                proc.stdin.close()
            except BrokenPipeError:
                pass
        threading.Thread(target=feed, daemon=True).start()
    try:
        bound = Bound(proc.pid, what, cpu, wait, new=True)
        while streams:
            ready, _, _ = select.select(list(streams), [], [], EVERY)
            for fd in ready:
                chunk = os.read(fd, 65536)
                if chunk:
                    streams[fd] += chunk
                else:
                    del streams[fd]
            bound.check(bool(ready))
        while proc.poll() is None:
            bound.check()
            time.sleep(0.05)
    except Exceeded as e:
        proc.kill()
        proc.wait()
        raise Exceeded("%s; its output's last bytes:\n%r" % (e, tail(bytes(out))), bytes(out), bytes(err))
    finally:
        for p in (proc.stdout, proc.stderr):
            if p is not None:
                p.close()
    return (bytes(out) if proc.stdout else None), (bytes(err) if proc.stderr else None)

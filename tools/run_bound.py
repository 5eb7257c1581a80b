"""Bounds a run of a process tree by what it does, not by the wall clock.

A loaded machine makes a run slow, never failed: a tree that still computes
(its processor time grows), waits for a processor to compute on, or still
writes is not hung, however long it takes.  A run fails when it has used
more processor time than its bound (a runaway loop), or when it has neither
computed nor written for the wait bound (a deadlock, a wait that never
ends).

    bound = Bound(proc.pid, "the board", cpu=300)
    ... bound.check(wrote=len(chunk))  # raises Exceeded

or run(cmd, what, cpu) in place of subprocess.run(cmd, timeout=...).
"""
import os
import select
import signal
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
# A tree found runnable (running or waiting for a processor) at this share of
# the readings since the last sign of life wants to compute and is starved:
# a low priority among busy processes gets far less than IDLE_SHARE, but is
# runnable at every reading, while a resting board seldom is.
STARVED_SHARE = 0.5
# How much a run may write: output is a sign of life, so a loop that prints
# without end is bounded here, long before the harness holding what it wrote
# runs out of memory.  Hundreds of times the largest output a test expects.
OUTPUT = 64 << 20
# How often a caller's loop checks its bound.
EVERY = 1.0
# A caller's checks further apart than this mean the caller itself did not
# run (a loaded machine, a stopped test): the tree was not watched then, so
# that time is no evidence that it rested.
STALL = 3 * EVERY
# How often the tree is read, at most: a scan of all of /proc costs a few
# hundredths of a processor once a second, and a loaded machine runs two
# dozen bounded runs at once.  Still twenty readings to a wait bound.
READ_EVERY = 3.0
TICK = os.sysconf("SC_CLK_TCK")


class Exceeded(Exception):
    """A bound ran out; the run's output so far is kept for the report."""

    def __init__(self, message, stdout=b"", stderr=b""):
        super().__init__(message)
        self.stdout, self.stderr = stdout, stderr


def _fields(path):
    """The fields of a /proc stat file after the name, the state first."""
    with open(path, "rb") as f:
        data = f.read()
    return data[data.rindex(b")") + 2:].split()


def _stat(pid):
    """(parent's pid, process group, processor seconds of the process, its
    threads and the children it waited for)."""
    fields = _fields("/proc/%d/stat" % pid)
    return int(fields[1]), int(fields[2]), sum(int(x) for x in fields[11:15]) / TICK


def _tree(root):
    """{pid: processor seconds} of `root`, its live descendants and, when
    `root` leads its process group, the group's other members: a process
    whose parent ended is handed to init but still works for the run."""
    children, seconds, group = {}, {}, []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                parent, pgid, used = _stat(int(name))
            except (OSError, ValueError, IndexError):
                continue  # ended meanwhile
            children.setdefault(parent, []).append(int(name))
            seconds[int(name)] = used
            if pgid == root:
                group.append(int(name))
    found, todo = {}, [root] + group
    while todo:
        pid = todo.pop()
        if pid in seconds and pid not in found:
            found[pid] = seconds[pid]
            todo += children.get(pid, [])
    return found


def _runnable(pids):
    """Whether a thread of these processes is running or waits for a
    processor to run on."""
    for pid in pids:
        try:
            threads = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in threads:
            try:
                if _fields("/proc/%d/task/%s/stat" % (pid, tid))[0] == b"R":
                    return True
            except (OSError, ValueError, IndexError):
                pass  # ended meanwhile
    return False


def kill_tree(proc):
    """Kills a started process and all its tree (the processes _tree finds),
    and waits for it."""
    for _ in range(3):  # a fork racing the first pass is caught by the next
        pids = [pid for pid in _tree(proc.pid) if pid != proc.pid]
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if not pids:
            break
    proc.kill()
    proc.wait()


class Bound:
    """Watches the tree under `pid`: check() raises Exceeded once it has used
    more than `cpu` processor seconds, written more than `output` bytes, or
    has neither computed (a share of a processor of at least IDLE_SHARE, or
    runnable at STARVED_SHARE of the readings) nor written for `wait`
    seconds."""

    def __init__(self, pid, what, cpu, wait=WAIT, new=False, output=OUTPUT):
        """`new`: the process was just started, so its time so far counts."""
        self.pid, self.what, self.cpu, self.wait, self.output = pid, what, cpu, wait, output
        self.written = 0
        # The first reading of /proc waits for the first check that is due:
        # a caller racing a program's output must not wait for it.
        self.used = self._start = self._alive_used = None
        self._new = new
        # Readings since the last sign of life, and those that found the
        # tree runnable.  Processor time moves into a parent's count when it
        # waits for the child, so the tree's sum hardly ever falls.
        self._readings = self._runnable = 0
        self._read_at = self._alive_at = self._checked_at = time.monotonic()
        self._every = min(READ_EVERY, wait / 20)

    def seconds(self):
        """Processor seconds used since the first reading (at the last)."""
        return 0.0 if self.used is None else self.used - self._start

    def check(self, wrote=0):
        """`wrote`: the bytes the tree wrote since the last check."""
        now = time.monotonic()
        if now - self._checked_at > STALL:
            self._alive_at += now - self._checked_at
        self._checked_at = now
        self.written += wrote
        if self.written > self.output:
            raise Exceeded("%s wrote more than %d MiB (a runaway loop?)" % (self.what, self.output >> 20))
        if wrote:
            self._alive_at, self._alive_used, self._readings, self._runnable = now, self.used, 0, 0
        if now - self._read_at < self._every:
            return
        self._read_at = now
        tree = _tree(self.pid)
        if self.used is None:
            self.used = self._alive_used = sum(tree.values())
            self._start = 0.0 if self._new else self.used
        else:
            self.used = max(self.used, sum(tree.values()))
        self._readings += 1
        self._runnable += _runnable(tree)
        if self.seconds() > self.cpu:
            raise Exceeded("%s used more than %g s of processor time (a runaway loop?)" % (self.what, self.cpu))
        grew, span = self.used - self._alive_used, now - self._alive_at
        if grew > 0 and grew >= IDLE_SHARE * span or self._runnable >= STARVED_SHARE * self._readings:
            self._alive_at, self._alive_used, self._readings, self._runnable = now, self.used, 0, 0
        elif now - self._alive_at > self.wait:
            raise Exceeded("%s neither computed nor wrote for %g s (hung?)" % (self.what, self.wait))


def tail(data, size=2000):
    return data[-size:]


def run(cmd, what, cpu, wait=WAIT, input=None, text=False, **popen):
    """subprocess.run(cmd, capture_output=True, input=input, text=text)
    whose end is bounded by Bound(cpu, wait) instead of a time-out: a
    CompletedProcess, or Exceeded (the tree killed, its output's last bytes
    in the message).  The command leads a process group of its own, so that
    what it starts and leaves behind still counts, and is killed with it.
    Without `input` its standard input is empty: a group of its own that
    read the terminal of the caller would be stopped (SIGTTIN)."""
    popen.setdefault("process_group", 0)
    popen.setdefault("stdout", subprocess.PIPE)
    popen.setdefault("stderr", subprocess.PIPE)
    popen.setdefault("stdin", subprocess.DEVNULL)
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
    streams = {p.fileno(): buf for p, buf in ((proc.stdout, out), (proc.stderr, err)) if p is not None and not p.closed}
    if input is None and proc.stdin is not None and not proc.stdin.closed:
        try:
            proc.stdin.close()
        except BrokenPipeError:
            pass
    elif input is not None:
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
            wrote = 0
            for fd in ready:
                chunk = os.read(fd, 65536)
                if chunk:
                    streams[fd] += chunk
                    wrote += len(chunk)
                else:
                    del streams[fd]
            bound.check(wrote)
        while proc.poll() is None:
            bound.check()
            time.sleep(0.05)
    except Exceeded as e:
        kill_tree(proc)
        raise Exceeded("%s; its output's last bytes:\n%r" % (e, tail(bytes(out))), bytes(out), bytes(err))
    except BaseException:  # an interrupted test leaves nothing running
        kill_tree(proc)
        raise
    finally:
        for p in (proc.stdout, proc.stderr):
            if p is not None:
                p.close()
    got = [bytes(buf) if p else None for p, buf in ((proc.stdout, out), (proc.stderr, err))]
    if proc.text_mode:
        got = [None if b is None else b.decode(errors="replace") for b in got]
    return tuple(got)

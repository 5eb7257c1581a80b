#!/usr/bin/env python3
"""Every end completes within its bound, wherever the board is held: a
table of places that do not give way by themselves, each against every end
that can reach it.  The board must be gone within the bound (10 s of no
progress, with a margin for a loaded host), with the end's status, and the
drive must mount (fsck.fat -n, mtools, bk-flash) holding the file the
program closed before the end.  Places the board mends end cleanly (no
power-cut line, the file the program held open closed whole); a native call
that never gives way (the BK_HOLD_AFTER_OUTPUT hook) meets the bound: the
board ends as at a power cut, with one line on standard error naming what
did not stop.  A host command that never returns (-attach_uart_cmd's,
before any program) is ended with the board, which ends cleanly.

Usage: end_within_the_bound.py --brasswick EXE --bk-flash EXE --place P --end E
"""
import argparse
import fcntl
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import board_harness as bh  # noqa: E402

CLOSED = b"c" * 3000
HELD = b"h" * 2000
PREFIX = b"""\
f = open("/closed.txt", "w")
f.write("c" * 3000)
f.close()
held = open("/held.txt", "w")
held.write("h" * 2000)
"""
PRINTS_ON = PREFIX + b"""\
print("READY")
while True:
    print("y" * 200)
"""
PYTHON_DEVICE = PREFIX + b"""\
import storage
class Stuck:
    def __init__(self):
        self.data = bytearray(64 * 512)
        self.stuck = False
    def readblocks(self, block, buf):
        buf[:] = self.data[block * 512:block * 512 + len(buf)]
    def writeblocks(self, block, buf):
        while self.stuck:
            try:
                while True:
                    pass
            except BaseException:
                pass
        self.data[block * 512:block * 512 + len(buf)] = buf
    def ioctl(self, op, arg):
        if op == 4:
            return 64
        if op == 5:
            return 512
import os
os.mkdir("/dev")
dev = Stuck()
storage.VfsFat.mkfs(dev)
storage.mount(storage.VfsFat(dev), "/dev")
g = open("/dev/x.txt", "w")
more = [open("/dev/%d.txt" % i, "w") for i in range(MORE)]
for m in more:
    m.write("m" * 600)
dev.stuck = True
print("READY")
g.write("x" * 600)
g.flush()
print("NOT STOPPED")
"""
# Paced, the clean end takes its whole limit (10 s) of host time: one write
# of many calls, each under the grace, none the last.  Slow is not stuck.
SLOW_DEVICE = PREFIX + b"""\
import os, storage, time
class Slow:
    def __init__(self):
        self.data = bytearray(700 * 512)
        self.slow = False
    def readblocks(self, block, buf):
        buf[:] = self.data[block * 512:block * 512 + len(buf)]
    def writeblocks(self, block, buf):
        if self.slow:
            time.sleep(0.5)
        self.data[block * 512:block * 512 + len(buf)] = buf
    def ioctl(self, op, arg):
        if op == 4:
            return 700
        if op == 5:
            return 512
os.mkdir("/dev")
dev = Slow()
storage.VfsFat.mkfs(dev)
storage.mount(storage.VfsFat(dev), "/dev")
g = open("/dev/big.bin", "wb")
dev.slow = True
print("READY")
g.write(bytes(200000))
print("NOT STOPPED")
"""
RESET_LOOP = PREFIX + b"""\
held.close()
import microcontroller
print("READY")
microcontroller.reset()
"""
NATIVE_LOOP = PREFIX + b"""\
print("READY")
print("HOLD" + "!")
"""

# Host time from the end to the process's exit: the bound (10 s without
# progress) with a margin for a host running twice its jobs.
BOUND_S = 10.0
MARGIN_S = 20.0
POWER_CUT_LINE = "the board ends as at a power cut"


def start_on_pipes(args, tmp, image, extra=(), env=None):
    cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--display_headless",
           *extra]
    return subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp,
                            env=env or bh.ENV)


class Drain:
    """Reads the board's standard output on a thread of its own (a reader
    that keeps up, so that only the place under test holds the board) until
    `close`, which then closes it as a reader going away does."""

    def __init__(self, proc):
        self.proc, self.stopped = proc, threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        fd = self.proc.stdout.fileno()
        while not self.stopped.is_set():
            if select.select([fd], [], [], 0.1)[0] and not os.read(fd, 65536):
                return

    def close(self):
        self.stopped.set()
        self.thread.join()
        self.proc.stdout.close()


class Run:
    """A board held at its place: `proc`, how to end the console (`close`),
    and whether the clean end is expected (else the bound's power cut)."""

    def __init__(self, proc, close, clean=True):
        self.proc, self.close, self.clean = proc, close, clean
        self.full = None  # whether what the host holds is full, where that shows


def blocked_stdout(args, tmp, image, extra):
    """The console's standard output is a pipe whose reader stopped reading."""
    bh.make_image(args.bk_flash, image, {"/code.py": PRINTS_ON})
    proc = start_on_pipes(args, tmp, image, extra)
    bh.read_console_until(proc, b"READY", "blocked standard output")
    run = Run(proc, proc.stdout.close)
    run.full = lambda: bh.pipe_filled(proc.stdout.fileno())
    return run


def blocked_stdout_not_reopened(args, tmp, image, extra):
    """The same, where the board cannot open its standard output again as a
    description of its own (as without /proc: the BK_NO_STREAM_REOPEN
    hook), so that it writes the shell's blocking pipe."""
    bh.make_image(args.bk_flash, image, {"/code.py": PRINTS_ON})
    proc = start_on_pipes(args, tmp, image, extra, env=dict(bh.ENV, BK_NO_STREAM_REOPEN="1"))
    bh.read_console_until(proc, b"READY", "blocked standard output, not opened again")
    run = Run(proc, proc.stdout.close)
    run.full = lambda: bh.pipe_filled(proc.stdout.fileno())
    return run


def blocked_socket(args, tmp, image, extra):
    """The console's standard output is a socket whose peer stopped reading
    (a socket cannot be opened again without waiting, as a pipe is)."""
    bh.make_image(args.bk_flash, image, {"/code.py": PRINTS_ON})
    ours, boards = socket.socketpair()
    cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--display_headless",
           *extra]
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=boards.fileno(), stderr=subprocess.PIPE, cwd=tmp,
                            env=bh.ENV)
    boards.close()
    bh.read_console_until(proc, b"READY", "blocked socket", fd=ours.fileno())
    return Run(proc, ours.close)


def stalled_stderr(args, tmp, image, extra):
    """Standard error is a pipe nobody reads: a reset loop fills it with the
    lines each start writes there, until a start waits on it."""
    bh.make_image(args.bk_flash, image, {"/code.py": RESET_LOOP})
    proc = start_on_pipes(args, tmp, image, extra)
    fd = proc.stderr.fileno()
    size = fcntl.fcntl(fd, 1031, 4096)  # F_SETPIPE_SZ: fills after a few starts
    Drain(proc)
    bh.wait_for(proc, lambda: int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, bytes(4)), "little") >= size - 256,
                "stalled standard error", "a full pipe")
    run = Run(proc, None)
    run.quick = True  # nothing of the clean end is slow: it never comes near the bound
    return run


def stalled_terminal(args, tmp, image, extra):
    """A terminal on the console's pseudo-terminal that stopped reading."""
    bh.make_image(args.bk_flash, image, {"/code.py": PRINTS_ON})
    proc, path = bh.start_pty_board(args.brasswick, image, tmp, ["--display_headless", *extra])
    Drain(proc)
    terminal = os.open(path, os.O_RDWR | os.O_NOCTTY)
    bh.read_console_until(proc, b"READY", "stalled terminal", fd=terminal)
    run = Run(proc, None)
    run.terminal = terminal
    return run


def fifo_output(args, tmp, image, extra):
    """The trace goes to a FIFO whose reader never reads."""
    bh.make_image(args.bk_flash, image, {"/code.py": PRINTS_ON})
    fifo = os.path.join(tmp, "trace.fifo")
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    proc = start_on_pipes(args, tmp, image, ["-trace-file=" + fifo, *extra])
    bh.read_console_until(proc, b"READY", "FIFO output")
    run = Run(proc, Drain(proc).close)
    run.reader = reader
    run.full = lambda: bh.pipe_filled(reader)
    return run


def python_device(args, tmp, image, extra, more=0):
    """A Python block device's writeblocks that never returns (catching
    every stop): the program's write is stopped, and so is the clean-up's
    close of the file once it stands still, so that the clean end goes on
    and closes the drive's file held open whole."""
    code = PYTHON_DEVICE.replace(b"range(MORE)", b"range(%d)" % more)
    bh.make_image(args.bk_flash, image, {"/code.py": code})
    proc = start_on_pipes(args, tmp, image, extra)
    bh.read_console_until(proc, b"READY", "Python block device")
    return Run(proc, Drain(proc).close)


def python_device_files(args, tmp, image, extra):
    """The same with one more file held open on the device: each of the
    closes stands still in turn, and each is stopped in time, the stop of
    one giving the next its own bound, however long they take together."""
    return python_device(args, tmp, image, extra, more=1)


def slow_device(args, tmp, image, extra):
    """Paced, a Python block device whose every write takes 0.5 s."""
    bh.make_image(args.bk_flash, image, {"/code.py": SLOW_DEVICE})
    cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "--display_headless", *extra]
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp,
                            env=bh.ENV)
    bh.read_console_until(proc, b"READY", "slow Python block device")
    return Run(proc, Drain(proc).close)


def native_loop(args, tmp, image, extra):
    """A native call that never gives way (the debugging hook)."""
    bh.make_image(args.bk_flash, image, {"/code.py": NATIVE_LOOP})
    proc = start_on_pipes(args, tmp, image, extra, env=dict(bh.ENV, BK_HOLD_AFTER_OUTPUT="HOLD!"))
    bh.read_console_until(proc, b"HOLD!", "native loop")
    return Run(proc, Drain(proc).close, clean=False)


def host_command(args, tmp, image, extra):
    """The terminal command of -attach_uart runs in the foreground and never
    returns (it waits for a child of its own), so the board waits on the host
    at its start, before any program: the end ends the command with the
    board, cleanly and at once, and leaves none of its processes running."""
    bh.make_image(args.bk_flash, image, {"/code.py": PRINTS_ON})
    pids = os.path.join(tmp, "command-pids")
    # Its child takes no SIGTERM: the board kills what is left.
    command = ("exec </dev/null >/dev/null 2>&1; (trap '' TERM; exec sleep 600) & echo $$ $! > %s.new; mv %s.new %s; "
               "wait" % (pids, pids, pids))
    proc, _ = bh.start_pty_board(args.brasswick, image, tmp, ["--display_headless", "-attach_uart",
                                                              "-attach_uart_cmd=" + command, *extra])
    Drain(proc)
    bh.wait_for(proc, lambda: os.path.exists(pids), "host command", "its start")
    run = Run(proc, None)
    run.quick = True
    run.no_files = True
    with open(pids) as f:
        run.left_behind = [int(pid) for pid in f.read().split()]
    return run


def running(pid):
    """Whether the process runs (a zombie not yet reaped has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


PLACES = {
    "blocked-stdout": blocked_stdout,
    "blocked-stdout-not-reopened": blocked_stdout_not_reopened,
    "blocked-socket": blocked_socket,
    "stalled-stderr": stalled_stderr,
    "stalled-terminal": stalled_terminal,
    "fifo-output": fifo_output,
    "python-device": python_device,
    "python-device-files": python_device_files,
    "slow-device": slow_device,
    "native-loop": native_loop,
    "host-command": host_command,
}


def by_signal(signo):
    def end(run):
        run.proc.send_signal(signo)
    return end, 128 + signo, ()


def by_closed_console():
    def end(run):
        run.close()
    return end, 1, ()


def by_stop_time():
    # The program reaches its place long before; the stop comes in simulated
    # time, which the place lets pass.
    return (lambda run: None), 0, ("-stop_at=20",)


ENDS = {
    "term": lambda: by_signal(signal.SIGTERM),
    "hup": lambda: by_signal(signal.SIGHUP),
    "int": lambda: by_signal(signal.SIGINT),
    "closed-console": by_closed_console,
    "stop-at": by_stop_time,
}


def check_drive(args, image, name, clean):
    fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    if clean:
        assert fsck.returncode == 0 and "Reclaimed" not in fsck.stdout, "%s: fsck.fat -n:\n%s" % (name, fsck.stdout)
    else:
        bh.fsck_finds_only_lost_clusters(image)
    mtype = subprocess.run(["mtype", "-i", image, "::/closed.txt"], capture_output=True,
                           env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    assert mtype.stdout == CLOSED, "%s: mtools reads %d bytes of /closed.txt: %r" % (
        name, len(mtype.stdout), mtype.stderr)
    assert bh.drive_get(args.bk_flash, image, "/closed.txt") == CLOSED, "%s: bk-flash lost /closed.txt" % name
    if clean:
        held = bh.drive_get(args.bk_flash, image, "/held.txt")
        assert held == HELD, "%s: the file held open holds %r bytes" % (name, None if held is None else len(held))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brasswick", required=True)
    ap.add_argument("--bk-flash", required=True)
    ap.add_argument("--place", required=True, choices=sorted(PLACES))
    ap.add_argument("--end", required=True, choices=sorted(ENDS))
    args = ap.parse_args()
    name = "%s, ended by %s" % (args.place, args.end)
    end, status, extra = ENDS[args.end]()
    with tempfile.TemporaryDirectory(prefix="end-bound-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        run = PLACES[args.place](args, tmp, image, extra)
        try:
            # The end comes once the board waits on a full pipe; a place
            # whose fill does not show gets a second to reach it (ended
            # before, the board ends the same way).
            if run.full is not None:
                bh.wait_for(run.proc, run.full, name, "the pipe filling")
            else:
                time.sleep(1.0)
            started = time.monotonic()
            end(run)
            try:
                run.proc.wait(timeout=BOUND_S + MARGIN_S)
            except subprocess.TimeoutExpired:
                raise AssertionError("%s: the board ran on %.0f s after its end" % (name, BOUND_S + MARGIN_S))
            took = time.monotonic() - started
            err = run.proc.stderr.read().decode(errors="replace")
        finally:
            bh.kill_board(run.proc)
        assert run.proc.returncode == status, "%s: status %d, expected %d:\n%s" % (
            name, run.proc.returncode, status, err[-1500:])
        cut_lines = [line for line in err.splitlines() if POWER_CUT_LINE in line]
        if getattr(run, "quick", False):
            assert took < BOUND_S, "%s: the clean end took %.1f s, as long as the bound" % (name, took)
        if run.clean:
            assert not cut_lines, "%s: the clean end did not finish:\n%s" % (name, err[-1500:])
        else:
            assert len(cut_lines) == 1 and "did not stop" in cut_lines[0], "%s: no power-cut line:\n%s" % (
                name, err[-1500:])
            named = getattr(run, "names", "the running code")
            assert named in cut_lines[0], "%s: the power-cut line names the wrong step:\n%s" % (name, cut_lines[0])
        left = getattr(run, "left_behind", [])
        # Killed with the board: the kernel's reaping, given room on a loaded host.
        deadline = time.monotonic() + 30
        while any(running(pid) for pid in left) and time.monotonic() < deadline:
            time.sleep(0.05)
        for pid in left:
            if running(pid):
                os.kill(pid, signal.SIGKILL)
                raise AssertionError("%s: process %d of the host command left running" % (name, pid))
        if getattr(run, "no_files", False):
            bh.fsck_finds_only_lost_clusters(image)
        else:
            check_drive(args, image, name, run.clean)
        print("%s: gone after %.1f s, status %d, the drive sound" % (name, took, status))
    return 0


if __name__ == "__main__":
    sys.exit(main())

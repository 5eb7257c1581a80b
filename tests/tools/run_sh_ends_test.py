#!/usr/bin/env python3
"""tools/run.sh on a terminal passes every end on to the board once, waits
for it, and sets the terminal back on every way out; and it runs the image a
-flash= option names, with the log beside it.

    run_sh_ends_test.py SOURCE_DIR BOARD

Each way to end it (SIGTERM, SIGHUP or SIGINT sent to the script, Ctrl-]
typed, `timeout` and `timeout -s INT` as their time runs out, the terminal closed, and the three
signals on a terminal that stopped reading while the program printed)
starts the script on a pseudo-terminal of its own, with a program that
holds a file open: the script must return the board's status for that end
(one for each: Ctrl-] is SIGINT's 130, a closed terminal the closed
console's 1) within the end's bound, no board may
hold the image after it (a second board could take it at once), the held
file must be whole (the board's clean end closed it) and the terminal's
settings must be as before.  Ctrl-] typed twice cuts the clean end short:
the script must say so and return the status of the signal that did, also
where it cannot open its output anew (a socket, another user's terminal).
The script runs from a copy of the checkout's tools/ whose build is already
done and whose cmake is a stub.
"""
import fcntl
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "board"))
import board_harness as bh  # noqa: E402

SOURCE, BOARD = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import run_bound  # noqa: E402

HELD = b"h" * 3000
PROGRAM = b"""\
import time
f = open("/held.txt", "w")
f.write("h" * 3000)
print("READY")
while True:
    time.sleep(0.05)
"""
# The same, printing for ever: a terminal that stops reading holds it.
PRINTS = PROGRAM.replace(b"    time.sleep(0.05)", b"    print('y' * 200)")
MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1")
# The end's bound, and a margin for a loaded host.
BOUND_S = 10
MARGIN_S = 10


def fake_checkout(root):
    os.makedirs(os.path.join(root, "tools"))
    for name in ("run.sh", "install-deps.sh"):
        shutil.copy2(os.path.join(SOURCE, "tools", name), os.path.join(root, "tools", name))
    build = os.path.join(root, "build")
    os.makedirs(build)
    for name in (".deps-checked", "build.ninja"):
        open(os.path.join(build, name), "w").close()
    os.symlink(os.path.abspath(BOARD), os.path.join(build, "brasswick"))
    stubs = os.path.join(root, "stubs")
    os.makedirs(stubs)
    with open(os.path.join(stubs, "cmake"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(stubs, "cmake"), 0o755)
    return stubs


def new_image(path, program=PROGRAM):
    """An image whose code.py holds a file open: a board makes a fresh drive
    from a missing image, and mtools puts the program on it."""
    made = run_bound.run([os.path.abspath(BOARD), "-flash=" + path, "-no-rt", "-stop_at=1", "--display_headless",
                          "-uart_stdinout"], "the board making a drive", 300)
    assert made.returncode == 0, "the board making a drive: status %d: %r" % (made.returncode, made.stderr[-500:])
    prog = path + ".code.py"
    with open(prog, "wb") as f:
        f.write(program)
    subprocess.run(["mcopy", "-o", "-i", path, prog, "::/code.py"], check=True, env=MTOOLS, capture_output=True)


def image_free(path):
    with open(path, "rb") as f:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False


class Terminal:
    """A pseudo-terminal whose terminal side is the script's controlling
    terminal; what the script and the board write is read as it comes."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.settings = termios.tcgetattr(self.slave)
        self.reader = bh.StreamReader(self.master)
        self.stalled = self.reader.held

    @property
    def output(self):
        """All read there up to this moment: the terminal side stays open
        here, so no end of file tells that the reader has taken the last
        bytes."""
        return self.reader.taken()

    def wait_for(self, text, proc):
        """Waits for `text` while the script's board starts, however slowly;
        fails once it hangs or has ended."""
        bh.wait_for(proc, lambda: text in self.output, "the script", repr(text),
                    shown=lambda: repr(self.output[-400:]), settle=self.reader.settle)

    def start(self, cmd, cwd, env, output=None):
        """Starts `cmd` on the terminal, its standard output and error on
        `output` if given."""
        def take_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        output = self.slave if output is None else output
        return subprocess.Popen(cmd, cwd=cwd, env=env, stdin=self.slave, stdout=output, stderr=output,
                                start_new_session=True, preexec_fn=take_terminal)

    def close(self):
        """Closes the terminal as a terminal emulator that quits does."""
        self.reader.stop()
        os.close(self.master)


class Said:
    """What the script and the board wrote to the socket `output` (when
    given) and to the terminal, taken as it comes."""

    def __init__(self, terminal, output=None):
        self.terminal, self.output, self.data = terminal, output, b""
        if output is not None:
            output.setblocking(False)

    def all(self):
        if self.output is not None:
            try:
                self.data += self.output.recv(65536)
            except BlockingIOError:
                pass
        return self.data + self.terminal.output

    def shows(self, text, after=None):
        """Whether `text` came (after `after`, when given)."""
        seen = self.all()
        return text in (seen if after is None else seen.partition(after)[2])

    def wait_for(self, proc, text, name, after=None):
        bh.wait_for(proc, lambda: self.shows(text, after), name, repr(text), shown=lambda: repr(self.all()[-300:]),
                    settle=self.terminal.reader.settle)


def rest_of(output):
    """What the socket `output` still gives, until its other end closes (or
    5 s pass)."""
    output.setblocking(True)
    output.settimeout(5)
    said = b""
    try:
        while True:
            chunk = output.recv(65536)
            if not chunk:
                break
            said += chunk
    except socket.timeout:
        pass
    return said


def finished(terminal, failures, summary):
    """Closes the terminal of a case, says it passed if it did, and hands on
    its failures."""
    terminal.close()
    os.close(terminal.slave)
    if not failures:
        print(summary)
    return failures


def by_signal(signo):
    return lambda proc, terminal: proc.send_signal(signo)


def typed(proc, terminal):
    os.write(terminal.master, b"\x1d")


def closed_terminal(proc, terminal):
    terminal.close()


def time_up(proc, terminal):
    """`timeout`'s time runs out once the board is ready, however long its
    start took: its alarm is the signal its own timer sends."""
    proc.send_signal(signal.SIGALRM)


def stalled(signo):
    """The terminal stops reading (a stalled ssh, a paused terminal) while
    the program prints, and stays so: the board's output and whatever the
    script writes after the board's end find it full."""
    def end(proc, terminal):
        terminal.stalled.set()
        # Full: what waits to be read stops growing.
        waiting, deadline = -1, time.monotonic() + 60
        while time.monotonic() < deadline:
            time.sleep(0.3)
            now = struct.unpack("i", fcntl.ioctl(terminal.master, termios.FIONREAD, b"\0" * 4))[0]
            if now == waiting:
                break
            waiting = now
        proc.send_signal(signo)
    return end


# (name, prefix of the command, its program, how the end comes, the script's
# status, whether the terminal is still there to compare)
CASES = (
    ("SIGTERM", (), PROGRAM, by_signal(signal.SIGTERM), 143, True),
    ("SIGHUP", (), PROGRAM, by_signal(signal.SIGHUP), 129, True),
    ("SIGINT", (), PROGRAM, by_signal(signal.SIGINT), 130, True),
    ("Ctrl-]", (), PROGRAM, typed, 130, True),
    ("timeout", ("timeout", "600"), PROGRAM, time_up, 124, True),
    ("timeout -s INT, its status kept", ("timeout", "--preserve-status", "-s", "INT", "600"), PROGRAM, time_up, 130,
     True),
    ("the terminal closed", (), PROGRAM, closed_terminal, 1, False),
    ("the terminal closed while the program prints", (), PRINTS, closed_terminal, 1, False),
    ("SIGTERM, the terminal stalled", (), PRINTS, stalled(signal.SIGTERM), 143, True),
    ("SIGHUP, the terminal stalled", (), PRINTS, stalled(signal.SIGHUP), 129, True),
    ("SIGINT, the terminal stalled", (), PRINTS, stalled(signal.SIGINT), 130, True),
)


def ends(work, root, env):
    failures = []
    for name, prefix, program, end, status, compare in CASES:
        image = os.path.join(work, "held.bin")
        if os.path.exists(image):
            os.remove(image)
        new_image(image, program)
        terminal = Terminal()
        proc = terminal.start([*prefix, os.path.join(root, "tools", "run.sh"), "-no-rt", "-display_headless",
                               "-flash=" + image], work, env)
        try:
            terminal.wait_for(b"READY", proc)
            if end is not None:
                end(proc, terminal)
            try:
                got = proc.wait(timeout=BOUND_S + MARGIN_S)
            except subprocess.TimeoutExpired:
                failures.append("%s: the script ran on %d s after the end" % (name, BOUND_S + MARGIN_S))
                continue
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        if got != status:
            failures.append("%s: status %d, expected %d: %r" % (name, got, status, terminal.output[-300:]))
        if not image_free(image):
            failures.append("%s: a board still holds the image after the script returned" % name)
        if compare and termios.tcgetattr(terminal.slave) != terminal.settings:
            failures.append("%s: the terminal was left as the board had it" % name)
        held = subprocess.run(["mtype", "-i", image, "::/held.txt"], capture_output=True, env=MTOOLS).stdout
        if held != HELD:
            failures.append("%s: the held file holds %d bytes" % (name, len(held)))
        if compare:
            terminal.close()
        os.close(terminal.slave)
        if not failures:
            print("%s: the board ended with the script, status %d" % (name, got))
    return failures


def flash_option(work, root, env):
    """-flash= names the image, and the log goes beside it."""
    caller = os.path.join(work, "caller")
    os.makedirs(os.path.join(caller, "mine"))
    proc = run_bound.run([os.path.join(root, "tools", "run.sh"), "-no-rt", "-stop_at=3", "-display_headless",
                          "-flash=mine/board.bin"], "run.sh", 300, cwd=caller, env=env, text=True)
    failures = []
    if "Hello World!" not in proc.stdout:
        failures.append("-flash=: the board did not run: status %d, %r" % (proc.returncode, proc.stderr[-500:]))
    for path in ("mine/board.bin", "mine/brasswick.log"):
        if not os.path.isfile(os.path.join(caller, path)):
            failures.append("-flash=: no %s" % path)
    strays = [n for n in ("brasswick.log", "flash.bin") if os.path.exists(os.path.join(caller, n))]
    if os.path.exists(os.path.join(work, "data")) or strays:
        failures.append("-flash=: the default image or its log was made: %s" % strays)
    if not failures:
        print("-flash= names the image, and the log goes beside it")
    return failures


def as_nobody(root):
    """run.sh as another user on this terminal (`su` to a build account): it
    cannot open the terminal anew, only write to the one it was given."""
    if os.geteuid() != 0:
        return None
    os.chmod(os.path.dirname(root), 0o755)
    for folder, _, names in os.walk(root):
        for path in [folder] + [os.path.join(folder, n) for n in names]:
            os.chmod(path, os.stat(path).st_mode | 0o755)
    return ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")


def unwritable_log(work, root, env):
    """Where run.sh cannot write the log beside the image, the board's
    refusal names no option the user never gave: an image in a folder that
    does not exist is refused naming the -flash= option given, and one the
    user may write in a folder only another may write runs (its log on the
    terminal)."""
    failures = []
    shared = os.path.join(work, "shared")
    os.makedirs(shared)
    new_image(os.path.join(shared, "x.bin"))
    os.chmod(os.path.join(shared, "x.bin"), 0o666)
    # (case, the image, a prefix to the command or None to leave the case
    # out, the status, the line on standard error naming the option, or None
    # for a board that runs the program)
    for case, image, prefix, status, line in (
            ("a missing folder", "missing dir/x.bin", (), 1, "-flash=missing dir/x.bin"),
            ("a folder only another may write", os.path.join(shared, "x.bin"), as_nobody(root), 0, None)):
        if prefix is None:
            print("%s: left out (only root runs a command as another user)" % case)
            continue
        proc = run_bound.run([*prefix, os.path.join(root, "tools", "run.sh"), "-no-rt", "-stop_at=3",
                              "-display_headless", "-flash=" + image], "run.sh", 300, cwd=work, env=env, text=True)
        lines = proc.stderr.strip().splitlines()
        if line is None:
            right = "READY" in proc.stdout and "log_file" not in proc.stderr
        else:
            right = len(lines) == 1 and line in lines[0]
        if proc.returncode != status or not right:
            failures.append("%s: status %d, expected %d and %s: %r" % (
                case, proc.returncode, status, "the program run" if line is None else "one line naming " + line,
                proc.stderr[-500:]))
        elif not failures:
            print("%s: %s" % (case, "the board ran, status 0" if line is None else lines[0]))
    return failures


# Where run.sh's output and its lines go while Ctrl-] is typed on the
# terminal twice: (case, a prefix to the command or None to leave the case
# out, whether its output goes to a socket).
CUT_SHORT = (
    ("the terminal", lambda root: (), False),
    ("a socket", lambda root: (), True),
    ("another user's terminal", as_nobody, False),
)


def second_ctrl_bracket(work, root, env):
    """Ctrl-] typed again while the clean end runs (its exit steps made slow)
    ends the board at once, as a kill does: the script says so, wherever its
    standard error goes, and returns that signal's status."""
    failures = []
    for case, prefix, to_socket in CUT_SHORT:
        prefix = prefix(root)
        if prefix is None:
            print("Ctrl-] twice, %s: left out (only root runs a command as another user)" % case)
            continue
        folder = tempfile.mkdtemp(dir=work)
        os.chmod(folder, 0o777)
        image = os.path.join(folder, "cut.bin")
        new_image(image)
        os.chmod(image, 0o666)
        terminal = Terminal()
        os.chmod(os.ttyname(terminal.slave), 0o620)
        output = None
        if to_socket:
            output, theirs = socket.socketpair()
            proc = terminal.start([*prefix, os.path.join(root, "tools", "run.sh"), "-no-rt", "-display_headless",
                                   "-flash=" + image], folder, dict(env, BK_EXIT_STEP_DELAY_MS="4000"),
                                  output=theirs.fileno())
            theirs.close()
        else:
            proc = terminal.start([*prefix, os.path.join(root, "tools", "run.sh"), "-no-rt", "-display_headless",
                                   "-flash=" + image], folder, dict(env, BK_EXIT_STEP_DELAY_MS="4000"))
        said = Said(terminal, output)
        try:
            said.wait_for(proc, b"READY", "Ctrl-] twice, " + case)
            os.write(terminal.master, b"\x1d")
            # Again once the board has taken the first (the status bar's
            # Done: the program stopped for the end): two at once may be
            # taken as one.
            said.wait_for(proc, b" Done ", "Ctrl-] twice, " + case, after=b"READY")
            os.write(terminal.master, b"\x1d")
            got = proc.wait(timeout=BOUND_S + MARGIN_S)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        time.sleep(0.2)
        said = said.all()
        if output is not None:
            said += rest_of(output)
            output.close()
        cut = []
        if got != 130 or b"second end signal" not in said:
            cut.append("Ctrl-] twice, %s: status %d, expected 130 and a line saying so: %r" % (
                case, got, said[-300:]))
        if termios.tcgetattr(terminal.slave) != terminal.settings:
            cut.append("Ctrl-] twice, %s: the terminal was left as the board had it" % case)
        if not image_free(image):
            cut.append("Ctrl-] twice, %s: a board still holds the image after the script returned" % case)
        failures += finished(terminal, cut,
                             "Ctrl-] twice, %s: the board cut short, status 130, said so" % case)
    return failures


def ctrl_bracket_then_closed(work, root, env):
    """Ctrl-] and then the terminal closed while the clean end runs: the
    hang-up does not cut that end short (the board lets a closing console
    finish it), so the script neither says a second end signal cut it nor
    returns another status than Ctrl-]'s."""
    image = os.path.join(work, "closed-after.bin")
    new_image(image)
    terminal = Terminal()
    output, theirs = socket.socketpair()
    proc = terminal.start([os.path.join(root, "tools", "run.sh"), "-no-rt", "-display_headless", "-flash=" + image],
                          work, dict(env, BK_EXIT_STEP_DELAY_MS="2000"), output=theirs.fileno())
    theirs.close()
    said = Said(terminal, output)
    failures = []
    try:
        said.wait_for(proc, b"READY", "Ctrl-] then closed")
        os.write(terminal.master, b"\x1d")
        # Closed once the board has taken the Ctrl-] (the status bar's Done):
        # a close that came first would be the end.
        said.wait_for(proc, b" Done ", "Ctrl-] then closed", after=b"READY")
        terminal.close()
        got = proc.wait(timeout=BOUND_S + MARGIN_S)
        said = said.data + rest_of(output)
    finally:
        output.close()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if got != 130 or b"second end signal" in said:
        failures.append("Ctrl-] then the terminal closed: status %d, expected 130 and no line of a second "
                        "signal: %r" % (got, said[-300:]))
    if not image_free(image):
        failures.append("Ctrl-] then the terminal closed: a board still holds the image after the script returned")
    os.close(terminal.slave)
    if not failures:
        print("Ctrl-] then the terminal closed: the clean end finished, status 130")
    return failures


def under_nohup(work, root, env):
    """Under nohup, a hang-up (the terminal closed) leaves the board running:
    only the SIGTERM after it ends it; the image's folder holds a space."""
    folder = os.path.join(work, "my boards")
    os.makedirs(folder)
    image = os.path.join(folder, "held.bin")
    new_image(image)
    terminal = Terminal()
    proc = terminal.start(["nohup", os.path.join(root, "tools", "run.sh"), "-no-rt", "-display_headless",
                           "-flash=" + image], work, env)
    failures = []
    try:
        out = os.path.join(work, "nohup.out")

        def ready():
            if not os.path.exists(out):
                return False
            with open(out, "rb") as f:
                return b"READY" in f.read()
        bh.wait_for(proc, ready, "nohup", "READY in nohup.out", shown=lambda: repr(terminal.output[-300:]))
        # Both pending at once, the hang-up is taken first: unless ignored,
        # it would give the end its status.
        os.killpg(proc.pid, signal.SIGHUP)
        proc.send_signal(signal.SIGTERM)
        got = bh.end_status(proc, "nohup")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if got != 143:
        failures.append("nohup: status %d after a hang-up and SIGTERM, expected 143" % got)
    held = subprocess.run(["mtype", "-i", image, "::/held.txt"], capture_output=True, env=MTOOLS).stdout
    if held != HELD:
        failures.append("nohup: the held file holds %d bytes" % len(held))
    if not os.path.isfile(os.path.join(folder, "brasswick.log")):
        failures.append("nohup: no log beside the image")
    return finished(terminal, failures, "nohup: a hang-up is ignored, SIGTERM ends the board cleanly")


def main():
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "checkout")
        stubs = fake_checkout(root)
        env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], XDG_DATA_HOME=os.path.join(work, "data"))
        env.pop("BRASSWICK_FLASH", None)
        env.pop("DISPLAY", None)
        failures = (flash_option(work, root, env) + unwritable_log(work, root, env) + ends(work, root, env)
                    + second_ctrl_bracket(work, root, env) + ctrl_bracket_then_closed(work, root, env)
                    + under_nohup(work, root, env))
        if failures:
            print("\n".join(failures))
            return 1
        return 0


sys.exit(main())

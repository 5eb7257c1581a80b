#!/usr/bin/env python3
"""A foreground -attach_uart_cmd on the board's own terminal: the board
started from a shell in the foreground of its terminal runs a terminal
program (picocom, screen) that sets the terminal up and reads its keys.  The
command has the terminal's foreground while it runs, so it is not stopped by
the terminal (SIGTTOU, SIGTTIN) and the board's start goes on once it quits;
the board then has the terminal back.  Ctrl-Z stops the command and the
board as one job, and the shell's `fg` continues both, the board stopped
once for each, the command with the terminal also when the board alone was
stopped or started in the background; an end that comes meanwhile leaves the shell its terminal,
and a command the terminal stops as it ends does not stop the board.  An end that comes while the command
still runs ends it, all its processes, and the board cleanly, with no word
of a terminal that could not be attached.

Usage: attach_command_terminal_test.py --brasswick EXE --bk-flash EXE
"""
import fcntl
import os
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

# The shell that runs the board: a job in a process group of its own in the
# foreground of the terminal (in the background with "&"), its status that
# of the job.  It takes the
# terminal back when the job stops and says so, as a shell tells of a stopped
# job, gives it to the job again on SIGUSR1 (`fg`), and says so when the job
# took the terminal from it meanwhile.
SHELL = """
import os, signal, sys
told = int(sys.argv[1])
background = sys.argv[2] == "&"
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
job = os.fork()
if job == 0:
    # In the foreground before it runs, whichever of the two gets there first.
    os.setpgid(0, 0)
    if not background:
        os.tcsetpgrp(0, os.getpid())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.close(told)
    os.execv(sys.argv[3], sys.argv[3:])
try:
    os.setpgid(job, job)
except PermissionError:
    pass  # the job has its group already, and runs
os.write(told, b"%d" % job)
os.close(told)
mine = False
def fg(*_):
    global mine
    mine = False
    os.tcsetpgrp(0, job)
    os.killpg(job, signal.SIGCONT)
signal.signal(signal.SIGUSR1, fg)
while True:
    status = os.waitpid(job, os.WUNTRACED)[1]
    if not os.WIFSTOPPED(status):
        break
    # Marked first: an `fg` may come the moment the terminal is taken.
    mine = True
    os.tcsetpgrp(0, os.getpgrp())
    os.write(1, b"shell: the job stopped\\n")
if mine and os.tcgetpgrp(0) != os.getpgrp():
    os.write(1, b"shell: the job took the terminal back\\n")
sys.exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))
"""
HOLDS = "echo $$ > {out}.pid; echo started > {out}; exec cat >/dev/null"
# A terminal program that sets its terminal back as it ends: from the
# background (the shell took the terminal at Ctrl-Z) the terminal stops it.
# Its child is started before it says so: Ctrl-Z never lands in a fork.
SETS_BACK = "trap 'exec stty sane' TERM; sleep 1000 & echo $$ > {out}.pid; echo started > {out}; wait"


def reads_a_line(case, shell, board, terminal, held_by, out):
    os.write(terminal.master, b"abc\n")
    wait_until("%s: the command read what was typed" % case,
               lambda: os.path.exists(out) and open(out).read() == "abc\n", shell, terminal)
    wait_until("%s: the board has its terminal back" % case, lambda: terminal.foreground() == board, shell, terminal)


def holds(case, shell, board, terminal, held_by, out):
    wait_until("%s: the command started" % case, lambda: os.path.exists(out + ".pid"), shell, terminal)
    time.sleep(0.5)
    states = stopped_or_running(held_by)
    assert states and "T" not in states, "%s: the command's processes are %s" % (case, states)


def stopped(case, shell, board, terminal, held_by, out):
    """Ctrl-Z stops the command and the board with it, as one job: the
    shell has its terminal."""
    wait_until("%s: the command started" % case, lambda: os.path.exists(out + ".pid"), shell, terminal)
    os.write(terminal.master, b"\x1a")
    wait_until("%s: the board stopped with the command, the shell in the foreground" % case,
               lambda: stopped_or_running(board) == ["T"] and terminal.foreground() == shell.pid, shell, terminal)


def resumed(case, shell, board, terminal, held_by):
    """`fg` lets both go on, the command with the terminal, the board
    running: the board is not stopped again."""
    shell.send_signal(signal.SIGUSR1)
    wait_until("%s: the command has the terminal again and runs, the board too" % case,
               lambda: terminal.foreground() == held_by and "T" not in stopped_or_running(held_by)
               and stopped_or_running(board) not in ([], ["T"]), shell, terminal)


def stopped_then_resumed(case, shell, board, terminal, held_by, out):
    """Stopped once by each Ctrl-Z, however often."""
    for _ in range(3):
        stopped(case, shell, board, terminal, held_by, out)
        resumed(case, shell, board, terminal, held_by)


def board_stopped_then_resumed(case, shell, board, terminal, held_by, out):
    """The board alone stopped from elsewhere (SIGSTOP to its group): the
    shell has the terminal, and the command reading a key meanwhile is
    stopped by the terminal.  `fg` gives the terminal to the command."""
    wait_until("%s: the command started" % case, lambda: os.path.exists(out + ".pid"), shell, terminal)
    os.killpg(board, signal.SIGSTOP)
    wait_until("%s: the board stopped, the shell in the foreground" % case,
               lambda: stopped_or_running(board) == ["T"] and terminal.foreground() == shell.pid, shell, terminal)
    os.write(terminal.master, b"x\n")
    wait_until("%s: the terminal stopped the command" % case,
               lambda: stopped_or_running(held_by) == ["T"], shell, terminal)
    resumed(case, shell, board, terminal, held_by)


def background_then_resumed(case, shell, board, terminal, held_by, out):
    """Started in the background (`&`): the command reading the terminal is
    stopped by it and stops the board's job; `fg` gives it the terminal once
    the shell has told of the stop (the shell has the terminal throughout, so
    only its word shows it has seen the stop: an `fg` before would be
    followed by the shell taking the terminal for the stop it saw late)."""
    wait_until("%s: the command stopped by the terminal, the board with it" % case,
               lambda: stopped_or_running(held_by) == ["T"] and stopped_or_running(board) == ["T"]
               and terminal.foreground() == shell.pid and b"shell: the job stopped" in terminal.output,
               shell, terminal)
    resumed(case, shell, board, terminal, held_by)


def stopped_then_ended(case, shell, board, terminal, held_by, out):
    """`kill %1` (SIGTERM, SIGCONT to the job): the end comes while the
    shell has the terminal, which the board leaves to it."""
    stopped(case, shell, board, terminal, held_by, out)
    os.killpg(board, signal.SIGTERM)
    os.killpg(board, signal.SIGCONT)
    return "ended"


# (case, the command ({out}: a file it writes), what is done while it runs)
CASES = (
    ("a line read, then quits", "stty -echo; read line; echo \"$line\" > {out}", reads_a_line),
    ("holds the terminal until the end", "stty raw -echo; " + HOLDS, holds),
    ("stopped by Ctrl-Z, then fg", HOLDS, stopped_then_resumed),
    ("the board stopped alone, then fg", HOLDS, board_stopped_then_resumed),
    ("started in the background, then fg", HOLDS, background_then_resumed),
    ("stopped by Ctrl-Z, then ended", HOLDS, stopped_then_ended),
    ("stopped by Ctrl-Z, then ended as it sets its terminal back", SETS_BACK, stopped_then_ended),
)


class Terminal:
    """A pseudo-terminal whose other side is the board's controlling
    terminal, the board its foreground (as a shell starts it); what is
    written there is read as it comes."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.reader = bh.StreamReader(self.master)

    @property
    def output(self):
        """All written there up to this moment: the slave stays open here,
        so no end of file tells that the reader has taken the last bytes."""
        return self.reader.taken()

    def start(self, cmd, cwd, background=False):
        """Starts `cmd` as a shell's job in the foreground (or the
        background): the shell (a stand-in) and the job's pid, the job's
        group its own."""
        def take_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        read_end, write_end = os.pipe()
        shell = subprocess.Popen([sys.executable, "-c", SHELL, str(write_end), "&" if background else ";", *cmd], cwd=cwd, env=bh.ENV,
                                 stdin=self.slave, stdout=self.slave, stderr=self.slave, start_new_session=True,
                                 preexec_fn=take_terminal, pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as f:
            job = int(f.read() or 0)
        if not job:
            shell.wait()
            raise AssertionError("the job never started: %r" % self.output[-400:])
        return shell, job

    def foreground(self):
        return os.tcgetpgrp(self.master)

    def close(self):
        self.reader.stop()
        os.close(self.master)
        os.close(self.slave)


def wait_until(what, condition, shell, terminal):
    bh.wait_for(shell, condition, what, "it", shown=lambda: repr(terminal.output[-400:]))


def stopped_or_running(pgid):
    """The states of the processes of a process group still there."""
    states = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (FileNotFoundError, ProcessLookupError):
            continue
        if int(fields[2]) == pgid and fields[0] != "Z":
            states.append(fields[0])
    return states


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="attach-") as tmp:
        for case, command, during in CASES:
            image = os.path.join(tmp, "flash.bin")
            bh.make_image(args.bk_flash, image, {"/code.py": b"import time\nwhile True:\n    time.sleep(1)\n"})
            out = os.path.join(tmp, "out")
            for path in (out, out + ".pid"):
                if os.path.exists(path):
                    os.remove(path)
            terminal = Terminal()
            background = during is background_then_resumed
            shell, board = terminal.start([os.path.abspath(args.brasswick), "-flash=" + image, "-no-rt",
                                           "--display_headless", "-attach_uart",
                                           "-attach_uart_cmd=" + command.format(out=out)], tmp, background)
            try:
                if background:
                    wait_until("%s: the command started" % case, lambda: os.path.exists(out), shell, terminal)
                    held_by = os.getpgid(int(open(out + ".pid").read()))
                else:
                    # The command has the terminal while it runs.
                    wait_until("%s: the command's group holds the terminal" % case,
                               lambda: terminal.foreground() not in (board, 0), shell, terminal)
                    held_by = terminal.foreground()
                # One end only: a second signal would end the board at once.
                if during(case, shell, board, terminal, held_by, out) != "ended":
                    os.kill(board, signal.SIGTERM)
                wait_until("%s: the board's end after SIGTERM" % case, lambda: shell.poll() is not None, shell, terminal)
                status = shell.returncode
            finally:
                if shell.poll() is None:
                    try:
                        os.killpg(board, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    bh.kill_board(shell)
            time.sleep(0.2)
            assert status == 128 + signal.SIGTERM, "%s: status %d: %r" % (case, status, terminal.output[-600:])
            # The end ended a command that had attached: no failure to report.
            for wrong in (b"as at a power cut", b"could not attach", b"the job took the terminal back"):
                assert wrong not in terminal.output, "%s: %r" % (case, terminal.output[-600:])
            left = stopped_or_running(held_by)
            if left:
                os.killpg(held_by, signal.SIGKILL)
                raise AssertionError("%s: the command's processes were left: %s" % (case, left))
            terminal.close()
            print("%s: the command had the terminal, not stopped by it; SIGTERM ended it and the board cleanly" % case)
    return 0


if __name__ == "__main__":
    sys.exit(main())

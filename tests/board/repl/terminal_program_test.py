#!/usr/bin/env python3
"""A person at a serial terminal program: picocom on the board's
pseudo-terminal inside a private tmux server, once it says it is ready,
enters the REPL, types print(6*7) and Ctrl-D, and the pane shows 42 and
the soft reboot.

Usage: terminal_program_test.py --brasswick EXE --bk-flash EXE
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

# The console UART (the other one is the board's second UART).
PTY = re.compile(rb"^console on (/dev/pts/\d+)", re.M)


def pty_of(proc):
    return PTY.search(bh.read_console_until(proc, PTY.search, "the console's name")).group(1).decode()


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {"/code.py": b"print('hello from code.py')\n"})
        proc = subprocess.Popen([os.path.abspath(args.brasswick), "-flash=" + image],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                cwd=tmp, env=bh.ENV)
        tmux = ["tmux", "-S", os.path.join(tmp, "tmux.sock")]

        def pane():
            return subprocess.run(tmux + ["capture-pane", "-p", "-t", "t"], capture_output=True,
                                  text=True).stdout

        def keys(*k):
            subprocess.run(tmux + ["send-keys", "-t", "t"] + list(k), check=True)

        def wait_for(text, after=""):
            def shows():
                screen = pane()
                return text in screen.split(after, 1)[-1] if after else text in screen
            bh.wait_for(proc, shows, "the terminal program", "%r in the pane" % text, every=0.2, shown=pane)
            return pane()

        try:
            tty = pty_of(proc)
            subprocess.run(tmux + ["new-session", "-d", "-s", "t", "-x", "100", "-y", "30",
                                   "picocom -b 115200 " + tty], check=True)
            # picocom names its settings, then says it is ready: keys typed
            # from then on reach the board.
            wait_for("Terminal ready")
            # Whatever the wait loop shows, a key enters the REPL.
            keys("Enter")
            wait_for(">>>")
            keys("print(6*7)", "Enter")
            wait_for("42", after="print(6*7)")
            keys("C-d")
            wait_for("soft reboot", after="42")
            print(wait_for("hello from code.py", after="soft reboot"))
        except (AssertionError, subprocess.CalledProcessError) as e:
            print("FAIL: %s" % e)
            return 1
        finally:
            subprocess.run(tmux + ["kill-server"], capture_output=True)
            bh.kill_board(proc)
    return 0


if __name__ == "__main__":
    sys.exit(main())

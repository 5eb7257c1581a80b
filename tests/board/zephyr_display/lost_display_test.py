#!/usr/bin/env python3
"""The display window's clean ends under Xvfb.  A lost display ends the
board as a hang-up does (status 129) with its clean-up, so the file the
program holds open for writing is whole on the drive (read with mtools):
the window's client killed with xkill, the X server ending, and the window
destroyed by another client.  And a short unpaced run (-stop_at=3) with a
window ends without a crash, run after run: the window thread is done
before the process's destructors run.

Usage: lost_display_test.py --brasswick EXE --bk-flash EXE
"""
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
import board_harness as bh  # noqa: E402
from x_server import XServer  # noqa: E402

PROGRAM = b"""\
import time
f = open("/held.txt", "w")
f.write("x" * 3000)
f.flush()
f.write("end")
print("holding")
while True:
    time.sleep(0.01)
"""
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")
SHORT_RUNS = 20


def window_id(env, proc, name):
    """The window "Zephyr Display" once the board (proc) has put it on the
    screen, waited for while the board computes or writes."""
    found = []

    def on_screen():
        run = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True)
        found[:] = [run.stdout + run.stderr, re.search(r'(0x[0-9a-f]+) "Zephyr Display"', run.stdout)]
        return found[1] is not None

    bh.wait_for(proc, on_screen, name, "a window named Zephyr Display", every=0.1, shown=lambda: found[0])
    return int(found[1].group(1), 16)


def xkill(x, window):
    subprocess.run(["xkill", "-id", str(window)], env=x.env, capture_output=True, check=True)


def end_x_server(x, window):
    x.stop()


def destroy_window(x, window):
    """XDestroyWindow from a client of its own, as a window manager could."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(x.env["DISPLAY"].encode())
    assert display, "cannot open the X display"
    x11.XDestroyWindow(display, window)
    x11.XCloseDisplay(display)


CASES = (("the window destroyed", destroy_window), ("xkill", xkill), ("the X server ends", end_x_server))


def lose_display(args, tmp, name, how):
    # The drive is made once; each case runs on a copy.
    made, image = os.path.join(tmp, "made.bin"), os.path.join(tmp, "flash.bin")
    if not os.path.exists(made):
        bh.make_image(args.bk_flash, made, {"/code.py": PROGRAM})
    shutil.copyfile(made, image)
    with XServer() as x:
        proc = subprocess.Popen([os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp,
                                env=x.env)
        try:
            bh.read_console_until(proc, b"holding", name)
            how(x, window_id(x.env, proc, name))
            _, err = bh.ends_with(proc, name, 129)
        finally:
            bh.kill_board(proc)
    err = err.decode(errors="replace")
    assert "headless" not in err, "%s: the board ran headless: %s" % (name, err)
    held = subprocess.run(["mtype", "-i", image, "::/held.txt"], capture_output=True, env=MTOOLS_ENV)
    assert held.stdout == b"x" * 3000 + b"end", "%s: /held.txt holds %d bytes: %r" % (
        name, len(held.stdout), held.stdout[-40:] + held.stderr)
    print("%s: the board ended with 129 and the open file whole" % name)


def short_runs(args, tmp):
    image = os.path.join(tmp, "short.bin")
    bh.make_image(args.bk_flash, image, {"/code.py": b"import board\nprint(board.DISPLAY)\n"})
    with XServer() as x:
        for run in range(SHORT_RUNS):
            proc = bh.run_to_end([os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt",
                                  "-stop_at=3"], cwd=tmp, env=x.env)
            err = proc.stderr.decode(errors="replace")
            assert "headless" not in err, "the board ran headless: " + err
            assert proc.returncode == 0 and "ERROR" not in err, "run %d: status %d: %s" % (
                run, proc.returncode, err[-2000:])
    print("%d short runs with a window ended cleanly" % SHORT_RUNS)


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="lost-display-") as tmp:
        for name, how in CASES:
            lose_display(args, tmp, name, how)
        short_runs(args, tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())

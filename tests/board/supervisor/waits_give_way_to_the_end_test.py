#!/usr/bin/env python3
"""The supervisor's waits give way to the board's end: SIGTERM, SIGHUP and
SIGINT, each in storage.erase_filesystem()'s wait before it formats, in the
safe-mode window at start (20 s long here) and at any moment of a loop of
resets, end the board cleanly with the signal's status (128 + its number):
the erase is not done, the window is not sat out, no end request is lost
across a reset's re-execution, and the files the program holds open on the
drive and on its SD card are whole (fsck.fat -n finds nothing).  Ctrl-C in
the erase's wait stops the erase too: the program gets KeyboardInterrupt.
The sanitizer build, which looks for memory errors on these paths, ends the
loop of resets at three random moments a signal instead of six: every
signal still meets the loop, its re-execution and its clean end.

Usage: waits_give_way_to_the_end_test.py --brasswick EXE --bk-flash EXE [--seed N]
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

ON_DRIVE = b"d" * 2000
ON_CARD = b"c" * 2000

OPEN_FILES = """\
import board, microcontroller, sdcardio, storage, time
from microcontroller import pin
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
drive = open("/log.txt", "w")
drive.write("d" * 2000)
card = open("/sd/log.txt", "w")
card.write("c" * 2000)
"""

# The end stops the sleep; the program catches it and erases: the end
# stands while the erase waits.
ERASE_AFTER_THE_END = OPEN_FILES + """\
try:
    print("READY")
    while True:
        time.sleep(1)
except BaseException:
    import storage
    storage.erase_filesystem()
"""

ERASE_CTRL_C = OPEN_FILES + """\
print("ERASING")
try:
    storage.erase_filesystem()
except KeyboardInterrupt:
    print("KEPT")
while True:
    time.sleep(1)
"""

RESET_AT_ONCE = OPEN_FILES + "microcontroller.reset()\n"

SETTINGS = b"BRASSWICK_SAFE_MODE_DELAY = 20\n"
ENDS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)
# The console's first bytes come before the safe-mode window opens.
FIRST_OUTPUT = b"\x1b[2K"


def start(args, tmp, image, card, paced):
    cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "--sd-card=" + card]
    if not paced:
        cmd.append("-no-rt")
    return subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp,
                            env=bh.ENV)


def end_and_check(proc, signo, name, console=b""):
    """Sends `signo`; the board must end with its status.  The console."""
    rest, _ = bh.ends_with(proc, name, 128 + signo, signo)
    return console + rest


def check_images(args, image, card, name, written=True):
    """Both images sound; the files whole (or, when `written` is None, not
    yet written, or never written to)."""
    for path in (image, card):
        fsck = subprocess.run(["fsck.fat", "-n", path], capture_output=True, text=True)
        assert fsck.returncode == 0 and "Reclaimed" not in fsck.stdout, "%s: fsck.fat -n %s:\n%s" % (
            name, path, fsck.stdout)
    got_card = subprocess.run(["mtype", "-i", card, "::/log.txt"], capture_output=True,
                              env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    got_card = got_card.stdout if got_card.returncode == 0 else None
    got_drive = bh.drive_get(args.bk_flash, image, "/log.txt")
    allowed_card = (ON_CARD,) if written else (ON_CARD, b"", None)
    allowed_drive = (ON_DRIVE,) if written else (ON_DRIVE, b"", None)
    assert got_card in allowed_card and got_drive in allowed_drive, "%s: /log.txt holds %r bytes, /sd/log.txt %r" % (
        name, None if got_drive is None else len(got_drive), None if got_card is None else len(got_card))
    assert bh.drive_get(args.bk_flash, image, "/settings.toml") is not None, "%s: the drive was erased" % name


def new_images(args, tmp, name, program, settings=b"# kept\n"):
    """A drive holding the program and settings, and an empty card: each
    kind made once, a copy for each case."""
    made = os.path.join(tmp, "made-%d.bin" % MADE.setdefault((program, settings), len(MADE)))
    if not os.path.exists(made):
        bh.make_image(args.bk_flash, made, {"/code.py": program.encode(), "/settings.toml": settings})
    made_card = os.path.join(tmp, "made-card.img")
    if not os.path.exists(made_card):
        subprocess.run(["mkfs.fat", "-C", made_card, "1024"], check=True, capture_output=True)
    image = os.path.join(tmp, name.replace(" ", "_") + ".bin")
    card = image + ".sd"
    shutil.copyfile(made, image)
    shutil.copyfile(made_card, card)
    return image, card


MADE = {}


def erase_wait(args, tmp, signo):
    name = "erase wait, %s" % signo.name
    image, card = new_images(args, tmp, name, ERASE_AFTER_THE_END)
    proc = start(args, tmp, image, card, paced=False)
    try:
        bh.read_console_until(proc, b"READY\r\n", name)
        end_and_check(proc, signo, name)
    finally:
        bh.kill_board(proc)
    check_images(args, image, card, name)


def safe_mode_window(args, tmp, signo):
    name = "safe-mode window, %s" % signo.name
    image, card = new_images(args, tmp, name, OPEN_FILES, SETTINGS)
    # Paced: the window lasts 20 s of the host's time.
    proc = start(args, tmp, image, card, paced=True)
    try:
        console = bh.read_console_until(proc, FIRST_OUTPUT, name)
        console = end_and_check(proc, signo, name, console)
    finally:
        bh.kill_board(proc)
    assert b"code.py output:" not in console, "%s: the window was sat out:\n%r" % (name, console[-500:])
    check_images(args, image, card, name, written=None)


def reset_loop(args, tmp, signo, rng, moments=6):
    for i in range(moments):
        name = "loop of resets, %s at moment %d" % (signo.name, i)
        image, card = new_images(args, tmp, name, RESET_AT_ONCE)
        proc = start(args, tmp, image, card, paced=False)
        try:
            bh.read_console_until(proc, FIRST_OUTPUT, name)
            time.sleep(rng.uniform(0.0, 1.0))
            end_and_check(proc, signo, name)
        finally:
            bh.kill_board(proc)
        check_images(args, image, card, name, written=None)


def erase_wait_ctrl_c(args, tmp, attempts=5):
    # Paced: the erase waits 1 s of the host's time for the key.  A host too
    # busy to send it within that second sees the erase go ahead (the fresh
    # drive's code.py greets): that attempt says nothing, the next one tries
    # again on new images.
    for attempt in range(attempts):
        name = "erase wait, Ctrl-C, attempt %d" % attempt
        image, card = new_images(args, tmp, name, ERASE_CTRL_C)
        proc = start(args, tmp, image, card, paced=True)
        try:
            bh.read_console_until(proc, b"ERASING\r\n", name)
            proc.stdin.write(b"\x03")
            proc.stdin.flush()
            console = bh.read_console_until(proc, (b"KEPT\r\n", b"Hello World!"), name)
            if b"KEPT\r\n" not in console:
                continue
            end_and_check(proc, signal.SIGTERM, name)
        finally:
            bh.kill_board(proc)
        check_images(args, image, card, name)
        return
    raise AssertionError("erase wait, Ctrl-C: the erase went ahead in every attempt")


def main():
    args = bh.script_args(seed=7)
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory(prefix="waits-end-") as tmp:
        for signo in ENDS:
            for wait in (erase_wait, safe_mode_window):
                wait(args, tmp, signo)
                print("%s, %s: a clean end" % (wait.__name__, signo.name))
            reset_loop(args, tmp, signo, rng, 3 if os.environ.get("BK_SANITIZER_BUILD") == "1" else 6)
            print("reset loop, %s: a clean end at every moment" % signo.name)
        erase_wait_ctrl_c(args, tmp)
        print("erase wait, Ctrl-C: KeyboardInterrupt, nothing erased")
    return 0


if __name__ == "__main__":
    sys.exit(main())

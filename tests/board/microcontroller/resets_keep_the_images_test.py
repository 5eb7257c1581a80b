#!/usr/bin/env python3
"""A board keeps its flash image, its SD-card image and its retained-memory
file through every kind of reset: a second board given any of them and a
bk-flash write, both waiting for the file while the board restarts, are
refused as while it runs, and the board comes back on its images without a
word of another holder.  The reset's exit steps are slowed
(BK_EXIT_STEP_DELAY_MS), so that the restart is long beside the waiters'.
A start handed numbers of descriptors that are not the files named, or not
opened as the board opens them (another file, the image opened read only,
the card's image opened for appending, a plain file for a pseudo-terminal),
takes none of them; nor does a second board handed the descriptor a first
one took.

Usage: resets_keep_the_images_test.py --brasswick EXE --bk-flash EXE
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

# Each start says it is ready, then resets in the way the console names.
PROGRAM = b"""\
import microcontroller, storage, time
from watchdog import WatchDogMode
print("ready")
how = input()
if how == "reset":
    microcontroller.reset()
elif how == "watchdog":
    microcontroller.watchdog.timeout = 1
    microcontroller.watchdog.mode = WatchDogMode.RESET
    time.sleep(10)
elif how == "safe":
    microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)
    microcontroller.reset()
elif how == "erase":
    storage.erase_filesystem()
elif how == "interrupts":
    microcontroller.enable_interrupts()
"""

# (the reset, what brings the board to it: (text to wait for, bytes to send)
# pairs, the last one's bytes starting the reset)
RESETS = (
    ("microcontroller.reset()", ((b"ready\r\n", b"reset\r"),)),
    ("the watchdog in RESET mode", ((b"ready\r\n", b"watchdog\r"),)),
    ("a reset into safe mode", ((b"ready\r\n", b"safe\r"),)),
    ("storage.erase_filesystem()", ((b"ready\r\n", b"erase\r"),)),
    ("one enable_interrupts() too many", ((b"ready\r\n", b"interrupts\r"),)),
    ("microcontroller.reset() from the REPL",
     ((b"ready\r\n", b"repl\r"), (b"Use CTRL-D to reload.", b"\r"),
      (b">>> ", b"import microcontroller; microcontroller.reset()\r"))),
)
# Long enough that the restart outlasts a waiter's grace beside it.
STEP_DELAY_MS = "300"


def contenders(args, tmp, image, sd_image, retained, host_file):
    """Starts every waiter on the board's files: (name, process, expected line)."""
    board = [os.path.abspath(args.brasswick), "-uart_stdinout", "-no-rt", "--display_headless", "--port-resets=1"]
    others = [os.path.join(tmp, "other%d.bin" % i) for i in range(3)]
    for other in others:
        if os.path.exists(other):
            os.remove(other)
    waiters = (
        ("a board on the flash image", board + ["-flash=" + image],
         "the flash image %s is in use" % image),
        ("a board on the SD-card image", board + ["-flash=" + others[0], "--sd-card=" + sd_image],
         "the SD-card image %s is in use" % sd_image),
        ("a board on the retained-memory file", board + ["-flash=" + others[1], "--retained-memory=" + retained],
         "the retained-memory file %s is in use" % retained),
        ("bk-flash put", [args.bk_flash, image, "put", host_file, "/intruder.txt"], "in use by a running board"),
    )
    return [(name, subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    cwd=tmp, env=bh.ENV), expected)
            for name, cmd, expected in waiters]


def run_case(args, tmp, how, steps):
    image = os.path.join(tmp, "flash.bin")
    sd_image = os.path.join(tmp, "sd.img")
    retained = os.path.join(tmp, "retained.bin")
    for path in (image, sd_image, retained):
        if os.path.exists(path):
            os.remove(path)
    subprocess.run(["mkfs.fat", "-C", sd_image, "1024"], check=True, capture_output=True)
    bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
    host_file = os.path.join(tmp, "intruder.txt")
    with open(host_file, "w") as f:
        f.write("from bk-flash\n")
    cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--display_headless",
           "--sd-card=" + sd_image, "--retained-memory=" + retained]
    board = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp,
                             env=dict(bh.ENV, BK_EXIT_STEP_DELAY_MS=STEP_DELAY_MS))
    waiters = []
    try:
        console = b""
        for i, (text, keys) in enumerate(steps):
            console = bh.read_console_until(board, text, how)
            if i == len(steps) - 1:
                waiters = contenders(args, tmp, image, sd_image, retained, host_file)
                time.sleep(0.3)
            os.write(board.stdin.fileno(), keys)
        # The next start's program (or safe mode, or the fresh drive's) at rest.
        bh.read_console_until(board, (b"ready\r\n", b"Press any key"), how)
        for name, proc, expected in waiters:
            out, err = bh.run_bound.finish(proc, name, bh.CPU_SECONDS)
            err = err.decode(errors="replace")
            assert proc.returncode == 1 and expected in err, "%s: %s got in during the reset (exit %d):\n%s" % (
                how, name, proc.returncode, err)
        out, err = bh.ends_with(board, how, 128 + signal.SIGTERM, signal.SIGTERM)
        # Two starts, the second on the images the first held.
        assert err.count(b"Init heap") == 2 and b"in use" not in err, "%s: %s" % (how, err.decode(errors="replace"))
    finally:
        for _, proc, _ in waiters:
            bh.kill_board(proc)
        bh.kill_board(board)
    assert bh.drive_get(args.bk_flash, image, "/intruder.txt") is None, how
    for path in (image, sd_image):
        fsck = subprocess.run(["fsck.fat", "-n", path], capture_output=True, text=True)
        assert fsck.returncode == 0, "%s: %s\n%s" % (how, path, fsck.stdout)


# A start given numbers in its environment that are not what a reset
# hands: (the case, what descriptor 5 is, the entry naming it).  Each is
# refused, and the board opens its own files: its program's marks are on the
# flash image and on the card, in their places.
WRITES_A_MARK = b"""\
import board, sdcardio, storage
from microcontroller import pin
with open("/mark.txt", "w") as f:
    f.write("written")
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
with open("/sd/mark.txt", "w") as f:
    f.write("written")
storage.umount("/sd")
"""


def file_id(path):
    st = os.stat(path)
    return "%d:%d" % (st.st_dev, st.st_ino)


HANDED = (
    ("another file under the image's name", "decoy", lambda image, card, decoy: "file=5:" + file_id(image)),
    ("the image, read only", "image-read-only", lambda image, card, decoy: "file=5:" + file_id(image)),
    ("the card's image, appending", "card-appending", lambda image, card, decoy: "file=5:" + file_id(card)),
    ("a plain file as the console's pseudo-terminal", "decoy", lambda image, card, decoy: "uart=5:" + file_id(decoy)),
)
OPENS = {
    "decoy": lambda image, card, decoy: os.open(decoy, os.O_RDWR),
    "image-read-only": lambda image, card, decoy: os.open(image, os.O_RDONLY),
    "card-appending": lambda image, card, decoy: os.open(card, os.O_RDWR | os.O_APPEND),
}


def handed_numbers_checked(args, tmp):
    image = os.path.join(tmp, "flash.bin")
    card = os.path.join(tmp, "card.img")
    decoy = os.path.join(tmp, "decoy.bin")
    for case, fd_is, entry in HANDED:
        bh.make_image(args.bk_flash, image, {"/code.py": WRITES_A_MARK})
        if os.path.exists(card):
            os.remove(card)
        subprocess.run(["mkfs.fat", "-C", card, "1024"], check=True, capture_output=True)
        with open(decoy, "wb") as f:
            f.write(b"\xa5" * 4096)
        fd = OPENS[fd_is](image, card, decoy)
        try:
            if fd != 5:
                os.dup2(fd, 5)
                os.close(fd)
            env = dict(bh.ENV, NATIVE_SIM_KEPT_FDS=entry(image, card, decoy), NATIVE_SIM_RESET_CAUSE="SOFTWARE")
            run = bh.run_to_end([os.path.abspath(args.brasswick), "-flash=" + image, "-no-rt", "--display_headless",
                                 "--sd-card=" + card, "--port-resets=2"], case, cwd=tmp,
                                env=env, pass_fds=(5,))
        finally:
            os.close(5)
        assert run.returncode == 0, "%s: exit %d:\n%s" % (case, run.returncode, run.stderr.decode(errors="replace"))
        assert re.match(rb"console on /dev/pts/\d+\n", run.stdout), "%s: %r" % (case, run.stdout[:200])
        assert bh.drive_get(args.bk_flash, image, "/mark.txt") == b"written", case
        assert os.path.getsize(card) == 1024 * 1024, "%s: the card's image grew" % case
        mark = subprocess.run(["mtype", "-i", card, "::mark.txt"], capture_output=True,
                              env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
        assert mark.stdout == b"written", "%s: the card holds %r (%s)" % (case, mark.stdout, mark.stderr)
        with open(decoy, "rb") as f:
            assert f.read() == b"\xa5" * 4096, "%s: the decoy was written" % case


def one_descriptor_handed_to_two_boards(args, tmp):
    """The image open on one descriptor, handed by hand to two boards: the
    first takes it and its lock; the second, sharing that lock with the
    first, is refused as any second board is, and writes nothing."""
    image = os.path.join(tmp, "shared.bin")
    bh.make_image(args.bk_flash, image, {"/code.py": b'print("running")\ninput()\n'})
    fd = os.open(image, os.O_RDWR)
    env = dict(bh.ENV, NATIVE_SIM_KEPT_FDS="file=%d:%s" % (fd, file_id(image)), NATIVE_SIM_RESET_CAUSE="SOFTWARE")
    cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--display_headless"]
    first = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp,
                             env=env, pass_fds=(fd,))
    try:
        bh.read_console_until(first, b"running\r\n", "the first board")
        try:
            second = bh.run_to_end(cmd, "the second board", cwd=tmp, env=env, pass_fds=(fd,))
        except bh.run_bound.Exceeded as e:
            raise AssertionError("a second board runs on the image the first holds: %s" % e)
        assert second.returncode == 1 and b"the flash image %s is in use" % image.encode() in second.stderr, (
            "a second board ran on the image the first holds (exit %d):\n%s" % (
                second.returncode, second.stderr.decode(errors="replace")))
        bh.ends_with(first, "the first board", 128 + signal.SIGTERM, signal.SIGTERM)
    finally:
        bh.kill_board(first)
        os.close(fd)


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="resets-keep-images-") as tmp:
        for how, steps in RESETS:
            run_case(args, tmp, how, steps)
        handed_numbers_checked(args, tmp)
        one_descriptor_handed_to_two_boards(args, tmp)
    print("no second board and no bk-flash write got in during any reset; no stray number was taken")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A running board holds its flash image, its retained-memory file and its
SD-card image: a second board given any of them is refused with one line
naming the file and changes nothing, bk-flash refuses to write the image
(and only warns when reading it), and after the first board ends the image
is clean for fsck.fat and holds what that board wrote.

Usage: image_held_by_one_board_test.py --brasswick EXE --bk-flash EXE
"""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

# Writes a file, then the board waits for a key with the drive flushed.
WRITER = b"""\
with open("/first.txt", "w") as f:
    f.write("from the first board\\n")
print("written")
"""

# Holds a file's lock for a third of a second, as a process that has just
# ended can for a moment on a busy host.
HOLD_BRIEFLY = """\
import fcntl, sys, time
f = open(sys.argv[1], "rb")
fcntl.flock(f, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(0.3)
"""

# Takes a file's lock and ends at once, its lock kept for three seconds by
# a process it leaves behind: longer than a live holder is waited for, as a
# board killed a moment ago can hold its image on a loaded host.
HOLD_PAST_ITS_END = """\
import fcntl, os, sys, time
f = open(sys.argv[1], "rb")
fcntl.flock(f, fcntl.LOCK_EX)
if os.fork() == 0:
    time.sleep(3)
    os._exit(0)
print("held", flush=True)
"""


def start_first(brasswick, image, retained, sd_image, tmp):
    cmd = [os.path.abspath(brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt",
           "--retained-memory=" + retained, "--sd-card=" + sd_image]
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            cwd=tmp, env=bh.ENV)
    console = bh.read_console_until(proc, b"Press any key", "the first board's wait loop")
    assert b"written\r\n" in console, console
    return proc


def refused_board(brasswick, args, tmp):
    """A second board's run: exit code, console bytes, standard error."""
    cmd = [os.path.abspath(brasswick), "-uart_stdinout", "-no-rt", "--port-resets=2"] + args
    proc = bh.run_to_end(cmd, cwd=tmp, env=bh.ENV)
    return proc.returncode, proc.stdout, proc.stderr.decode()


def fsck_clean(image):
    proc = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    # A clean volume gives the version line and the summary line only.
    assert proc.returncode == 0 and len(proc.stdout.splitlines()) == 2, proc.stdout + proc.stderr


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="image-held-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        retained = os.path.join(tmp, "retained.bin")
        sd_image = os.path.join(tmp, "sd.img")
        subprocess.run(["mkfs.fat", "-C", sd_image, "1024"], check=True, capture_output=True)
        bh.make_image(args.bk_flash, image, {"/code.py": WRITER})
        before = open(image, "rb").read()
        first = start_first(args.brasswick, image, retained, sd_image, tmp)
        try:
            other_image = os.path.join(tmp, "other.bin")
            cases = (
                (["-flash=" + image], "the flash image %s is in use" % image),
                (["-flash=" + other_image, "--retained-memory=" + retained],
                 "the retained-memory file %s is in use" % retained),
                (["-flash=" + other_image, "--sd-card=" + sd_image], "the SD-card image %s is in use" % sd_image),
            )
            for extra, message in cases:
                code, console, err = refused_board(args.brasswick, extra, tmp)
                assert code == 1, "%s: the second board ran (exit %d):\n%s" % (extra, code, err)
                assert console == b"", "%s: the second board printed %r" % (extra, console[:200])
                lines = err.splitlines()
                assert len(lines) == 1 and lines[0].startswith("brasswick: " + message), "%s: %r" % (extra, err)

            host = os.path.join(tmp, "second.txt")
            with open(host, "w") as f:
                f.write("from bk-flash\n")
            during = open(image, "rb").read()
            put = subprocess.run([args.bk_flash, image, "put", host, "/second.txt"], capture_output=True, text=True)
            assert put.returncode == 1 and "in use by a running board" in put.stderr, put.stderr
            assert open(image, "rb").read() == during, "the refused put changed the image"
            # A read waits for the board's answer to one open, never tries
            # again and again as a refused write does.
            opens = os.path.join(tmp, "opens.txt")
            listing = subprocess.run(["strace", "-f", "-qq", "-o", opens, "-e", "trace=openat", args.bk_flash, image,
                                      "ls"], capture_output=True, text=True, env=bh.ENV)
            assert listing.returncode == 0 and "first.txt" in listing.stdout, listing.stdout + listing.stderr
            assert "warning" in listing.stderr and "in use by a running board" in listing.stderr, listing.stderr
            refused = [line for line in open(opens) if image in line and "EAGAIN" in line]
            assert len(refused) <= 1, "the read of the board's image was refused %d times" % len(refused)

            # Ctrl-C on a terminal, or SIGINT: the board ends through its clean-up.
            first.send_signal(signal.SIGINT)
            bh.ends_with(first, "SIGINT", 130)
        finally:
            bh.kill_board(first)

        assert open(image, "rb").read() != before, "the first board wrote nothing"
        fsck_clean(image)
        assert bh.drive_get(args.bk_flash, image, "/first.txt") == b"from the first board\n"
        assert bh.drive_get(args.bk_flash, image, "/second.txt") is None
        # Released with the board: the tool writes again.
        subprocess.run([args.bk_flash, image, "put", host, "/second.txt"], check=True, capture_output=True)
        fsck_clean(image)

        # A hold that ends within moments, as a board killed a moment ago
        # lets go of its image, is waited out by the next board and by a
        # write; so is one whose taker has ended, for longer.
        for command in ([os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt",
                         "--port-resets=1"],
                        [args.bk_flash, image, "put", host, "/third.txt"]):
            for hold in (HOLD_BRIEFLY, HOLD_PAST_ITS_END):
                holder = subprocess.Popen([sys.executable, "-c", hold, image], stdout=subprocess.PIPE)
                assert holder.stdout.readline() == b"held\n"
                run = bh.run_to_end(command, cwd=tmp, env=bh.ENV)
                holder.wait()
                assert run.returncode == 0, "%s: %r" % (command[0], run.stderr)
        assert bh.drive_get(args.bk_flash, image, "/third.txt") == b"from bk-flash\n"
        fsck_clean(image)
    print("a second board and a bk-flash write are refused; the image stays clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())

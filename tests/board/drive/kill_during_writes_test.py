#!/usr/bin/env python3
"""A board killed with SIGKILL while its program writes, closes and rewrites
files leaves a drive that mounts at the next start, after which fsck.fat -n
accepts it apart from lost clusters and every file closed before the kill
reads back whole.  Closing a file syncs it, so "closed" is enough; only the
file being rewritten at the kill (and one closed but not yet reported) may
hold either content or be empty.

The kill points are fixed iteration counts plus a seeded random delay, so a
failure can be run again.

Usage: kill_during_writes_test.py --brasswick EXE --bk-flash EXE [--seed N]
"""
import argparse
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

NAMES = 12
KILL_AFTER = (2, 9, 23, 41, 77, 130)

# Iteration i writes file i % NAMES with a content that tells i, in sizes
# from under one cluster to several.
WRITER = b"""\
i = 0
while True:
    name = "/w/f%02d.txt" % (i % 12)
    line = "%06d:" % i
    with open(name, "w") as f:
        f.write(line * (1 + (i * 37) % 700))
    print("closed", i)
    i += 1
"""

CHECKER = b'print("mounted")\n'


def content(i):
    line = b"%06d:" % i
    return line * (1 + (i * 37) % 700)


def start_writer(brasswick, image, tmp):
    cmd = [os.path.abspath(brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt", "--port-resets=1000"]
    return subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            cwd=tmp, env=bh.ENV)


def run_until_killed(brasswick, image, tmp, kill_after, delay):
    """Kills the writer once it reported iteration kill_after (after the
    delay); answers the last iteration it reported."""
    proc = start_writer(brasswick, image, tmp)
    console = bh.read_console_until(proc, b"closed %d\r\n" % kill_after, "the writer")
    time.sleep(delay)
    proc.send_signal(signal.SIGKILL)
    console += proc.stdout.read()
    proc.wait()
    reported = [int(n) for n in re.findall(rb"closed (\d+)\r\n", console)]
    return reported[-1]


def check_files(bk_flash, image, last):
    in_doubt = {(last + 1) % NAMES, (last + 2) % NAMES}
    for slot in range(NAMES):
        iterations = [i for i in range(last + 1) if i % NAMES == slot]
        data = bh.drive_get(bk_flash, image, "/w/f%02d.txt" % slot)
        if not iterations:
            continue
        whole = content(iterations[-1])
        if slot in in_doubt:
            allowed = (whole, content(iterations[-1] + NAMES), b"", None)
            assert data in allowed, "file %d (being rewritten) holds %r..." % (slot, (data or b"")[:40])
        else:
            assert data == whole, "file %d lost its content of iteration %d: %r..." % (
                slot, iterations[-1], (data or b"")[:40])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brasswick", required=True)
    ap.add_argument("--bk-flash", required=True)
    ap.add_argument("--seed", type=int, default=21)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory(prefix="drive-kill-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        for kill_after in KILL_AFTER:
            bh.make_image(args.bk_flash, image, {"/code.py": WRITER, "/w/keep.txt": b"untouched\n"})
            last = run_until_killed(args.brasswick, image, tmp, kill_after, rng.uniform(0, 0.02))
            # The next start mounts the drive (finishing a page rewrite the
            # kill interrupted) and ends before running code.py.
            restart = bh.run_board(args.brasswick, image, ["--port-resets=1"], cwd=tmp)
            assert restart.exit_code == 0, restart.stderr
            bh.fsck_finds_only_lost_clusters(image)
            check_files(args.bk_flash, image, last)
            assert bh.drive_get(args.bk_flash, image, "/w/keep.txt") == b"untouched\n"
            # A program put there from the host runs from it.
            subprocess.run([args.bk_flash, image, "rm", "/code.py"], check=True, capture_output=True, env=bh.ENV)
            checker = os.path.join(tmp, "checker.py")
            with open(checker, "wb") as f:
                f.write(CHECKER)
            subprocess.run([args.bk_flash, image, "put", checker, "/code.py"], check=True, capture_output=True,
                           env=bh.ENV)
            run = bh.run_board(args.brasswick, image, cwd=tmp)
            assert b"mounted\r\n" in run.console, run.console
            bh.fsck_finds_only_lost_clusters(image)
            finished = "interrupted rewrite" in restart.stderr
            print("kill after %d (last reported %d%s): ok" % (kill_after, last,
                                                           ", a page rewrite finished at start" if finished else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())

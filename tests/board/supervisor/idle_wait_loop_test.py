#!/usr/bin/env python3
"""A paced board idling in the wait loop costs the host almost no CPU: the
main task sleeps between the status LED's changes and wakes on console input.

Usage: idle_wait_loop_test.py --brasswick EXE --bk-flash EXE
"""
import argparse
import os
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

IDLE_SECONDS = 3.0
# CPU seconds the board may use while idling that long (a few wake-ups).
CPU_BUDGET = 0.3


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brasswick", required=True)
    ap.add_argument("--bk-flash", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {})
        proc = subprocess.Popen([os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                cwd=tmp, env=bh.ENV)
        console = b""
        deadline = time.monotonic() + 30
        try:
            while b"Use CTRL-D to reload.\r\n" not in console:
                if time.monotonic() > deadline or proc.poll() is not None:
                    print("FAIL: no wait text; console: %r" % console)
                    return 1
                if select.select([proc.stdout], [], [], 1.0)[0]:
                    console += os.read(proc.stdout.fileno(), 4096)
            before = cpu_seconds(proc.pid)
            time.sleep(IDLE_SECONDS)
            used = cpu_seconds(proc.pid) - before
            # A key still ends the wait at once.
            proc.stdin.write(b"x")
            proc.stdin.flush()
            proc.wait(10)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        print("%.3f s of CPU in %.0f s idle" % (used, IDLE_SECONDS))
        if used > CPU_BUDGET:
            print("FAIL: %.2f s of CPU in %.0f s idle at the wait loop" % (used, IDLE_SECONDS))
            return 1
        if proc.returncode != 0:
            print("FAIL: exit status %d after the key" % proc.returncode)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

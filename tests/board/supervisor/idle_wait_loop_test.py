#!/usr/bin/env python3
"""A paced board idling in the wait loop or at the REPL's prompt costs the
host almost no CPU: the main task sleeps between the status LED's changes
and wakes on console input.

Usage: idle_wait_loop_test.py --brasswick EXE --bk-flash EXE
"""
import os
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
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        bh.make_image(args.bk_flash, image, {})
        proc = subprocess.Popen([os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                cwd=tmp, env=bh.ENV)
        console = [b""]

        def read_until(text):
            console[0] = bh.read_console_until(proc, text, "the idle board", console=console[0])

        def idle_cpu():
            before = cpu_seconds(proc.pid)
            time.sleep(IDLE_SECONDS)
            return cpu_seconds(proc.pid) - before

        try:
            read_until(b"Use CTRL-D to reload.\r\n")
            used = {"wait loop": idle_cpu()}
            # A key ends the wait at once; idle at the prompt costs as little,
            # and a typed key is echoed at once.
            proc.stdin.write(b"x")
            proc.stdin.flush()
            read_until(b">>> ")
            used["prompt"] = idle_cpu()
            proc.stdin.write(b"7")
            proc.stdin.flush()
            read_until(b">>> 7")
        except AssertionError as e:
            print("FAIL: %s" % e)
            return 1
        finally:
            bh.kill_board(proc)
        for where, seconds in used.items():
            print("%.3f s of CPU in %.0f s idle at the %s" % (seconds, IDLE_SECONDS, where))
            if seconds > CPU_BUDGET:
                print("FAIL: too much CPU idling at the %s" % where)
                return 1
    return 0

if __name__ == "__main__":
    sys.exit(main())

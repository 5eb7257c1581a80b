#!/usr/bin/env python3
"""The --port-resets count the board carries across a software reset's new
start stays the board's own: a count already at its largest does not wrap
and run the board past its limit, a value that is not a count is ignored,
and no host command the board starts (-attach_uart_cmd's) finds the count,
or the descriptors a reset hands over, in its environment, where a board it
started would take them over: the start takes both out of its environment
(here given from outside, as a reset's new start has them) before the
command runs, which is at the first start only (after a reset the terminal
it attached is still there).

Usage: port_resets_count_across_starts_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

PROGRAM = b"""\
import microcontroller
print("code.py runs")
microcontroller.reset()
"""
VARIABLE = "BK_PORT_RESETS_DONE"
KEPT = "NATIVE_SIM_KEPT_FDS"
# (the count in the first start's environment, how many times code.py runs
# with --port-resets=2: two clean-ups a start, boot.py's and code.py's)
TAKEN_OVER = (
    ("2", 0),
    ("4294967294", 0),
    ("4294967295", 0),
    ("4294967296", 1),
    ("-1", 1),
    ("x", 1),
    ("", 1),
)


def main():
    args = bh.script_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="port-resets-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        for value, runs in TAKEN_OVER:
            bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
            env = dict(bh.ENV)
            bh.ENV[VARIABLE] = value
            try:
                run = bh.run_board(args.brasswick, image, ["--port-resets=2", "-stop_at=60"], cwd=tmp)
            finally:
                bh.ENV.clear()
                bh.ENV.update(env)
            seen = run.transcript().count(b"code.py runs")
            if run.exit_code != 0 or seen != runs:
                failures.append("%s=%r: code.py ran %d times, expected %d, status %d" %
                                (VARIABLE, value, seen, runs, run.exit_code))

        bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
        seen_path = os.path.join(tmp, "seen")
        command = "printf '[%%%%s][%%%%s]\\n' \"$%s\" \"$%s\" >> %s" % (VARIABLE, KEPT, seen_path)
        env = dict(bh.ENV)
        bh.ENV.update({VARIABLE: "1", KEPT: "file=0:1:2"})
        try:
            proc, _ = bh.start_pty_board(args.brasswick, image, tmp, ["--display_headless", "-attach_uart",
                                                                      "-attach_uart_cmd=" + command,
                                                                      "--port-resets=4"])
        finally:
            bh.ENV.clear()
            bh.ENV.update(env)
        try:
            proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            failures.append("-attach_uart_cmd: the board ran on past its limit")
        finally:
            bh.kill_board(proc)
        with open(seen_path) as f:
            seen = f.read().split()
        if seen != ["[][]"]:
            failures.append("-attach_uart_cmd: the command's environment held the count or the descriptors: %s" % seen)
    if failures:
        print("\n".join(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

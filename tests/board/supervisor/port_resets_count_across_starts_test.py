#!/usr/bin/env python3
"""The --port-resets count and the saved word the board carries across a
software reset's new start stay the board's own: a count already at its
largest does not wrap and run the board past its limit, a value that is not
a count or a word the board writes is ignored, a fresh start (no reset
cause beside them: set by hand, or left over) takes neither, nor the
simulated time of the starts before (which -stop_at counts from) nor the
mark of a window shown before (without which a start that finds no display
runs headless rather than ending as one whose display was lost), a watchdog's
start takes no word (its reset hands none over), and no host command the
board starts (-attach_uart_cmd's) finds the count, the word or the
descriptors a reset hands over, in its environment, where a board it
started would take them over: the start takes them out of its environment
(here given from outside, as a reset's new start has them) before the
command runs, which is at the first start only (after a reset the terminal
it attached is still there).

Usage: port_resets_count_across_starts_test.py --brasswick EXE --bk-flash EXE
"""
import os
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
WORD = "BK_SAVED_WORD"
CAUSE = "NATIVE_SIM_RESET_CAUSE"
KEPT = "NATIVE_SIM_KEPT_FDS"
TIME = "NATIVE_SIM_TIME_BEFORE_US"  # the simulated time of the starts before
WINDOW = "NATIVE_SIM_DISPLAY_WINDOW"  # the start before showed its window
SAFE_WORD = str(0xAD000AAF)  # the word of on_next_reset(SAFE_MODE)
SOFTWARE = {CAUSE: "SOFTWARE"}
SAFE_MODE = b"Running in safe mode!"
# (the first start's environment, how many times code.py runs with
# --port-resets=2: two clean-ups a start, boot.py's and code.py's, whether
# the start is in safe mode)
TAKEN_OVER = (
    (dict(SOFTWARE, **{VARIABLE: "2"}), 0, False),
    (dict(SOFTWARE, **{VARIABLE: "4294967294"}), 0, False),
    (dict(SOFTWARE, **{VARIABLE: "4294967295"}), 0, False),
    ({CAUSE: "WATCHDOG", VARIABLE: "2"}, 0, False),
    (dict(SOFTWARE, **{VARIABLE: "4294967296"}), 1, False),
    (dict(SOFTWARE, **{VARIABLE: "-1"}), 1, False),
    (dict(SOFTWARE, **{VARIABLE: "x"}), 1, False),
    (dict(SOFTWARE, **{VARIABLE: ""}), 1, False),
    ({VARIABLE: "2"}, 1, False),
    (dict(SOFTWARE, **{WORD: SAFE_WORD}), 0, True),
    ({WORD: SAFE_WORD}, 1, False),
    ({CAUSE: "WATCHDOG", WORD: SAFE_WORD}, 1, False),
    ({CAUSE: "POWER_ON", WORD: SAFE_WORD}, 1, False),
    (dict(SOFTWARE, **{WORD: str(0x12345678)}), 1, False),
    (dict(SOFTWARE, **{WORD: SAFE_WORD + "0"}), 1, False),
    (dict(SOFTWARE, **{WORD: " " + SAFE_WORD}), 1, False),
    # -stop_at=60 counts from the first start: a reset's start 1 us before
    # it stops at once, a fresh start runs its program.
    (dict(SOFTWARE, **{TIME: "59999999"}), 0, False),
    ({TIME: "59999999"}, 1, False),
)


def main():
    args = bh.script_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="port-resets-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        for given, runs, safe in TAKEN_OVER:
            bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
            env = dict(bh.ENV)
            bh.ENV.update(given)
            try:
                run = bh.run_board(args.brasswick, image, ["--port-resets=2", "-stop_at=60"], cwd=tmp)
            finally:
                bh.ENV.clear()
                bh.ENV.update(env)
            seen = run.transcript().count(b"code.py runs")
            in_safe_mode = SAFE_MODE in run.transcript()
            if run.exit_code != 0 or seen != runs or in_safe_mode != safe:
                failures.append("%s: code.py ran %d times, expected %d, safe mode %s, status %d" %
                                (given, seen, runs, in_safe_mode, run.exit_code))

        bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
        no_display = {k: v for k, v in bh.ENV.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        no_display.update({WINDOW: "1", "SDL_VIDEODRIVER": "x11"})
        run = bh.run_to_end([args.brasswick, "-flash=" + image, "-uart_stdinout", "-no-rt", "--port-resets=2",
                             "-stop_at=60"], env=no_display, cwd=tmp)
        if run.returncode != 0 or run.stdout.count(b"code.py runs") != 1:
            failures.append("%s on a fresh start without a display: status %d, console %r, %r" %
                            (WINDOW, run.returncode, run.stdout[-300:], run.stderr[-300:]))

        bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM})
        seen_path = os.path.join(tmp, "seen")
        command = "printf '[%%%%s][%%%%s][%%%%s]\\n' \"$%s\" \"$%s\" \"$%s\" >> %s" % (VARIABLE, WORD, KEPT,
                                                                                  seen_path)
        env = dict(bh.ENV)
        bh.ENV.update({VARIABLE: "1", WORD: "0", KEPT: "file=0:1:2", CAUSE: "SOFTWARE"})
        try:
            proc, _ = bh.start_pty_board(args.brasswick, image, tmp, ["--display_headless", "-attach_uart",
                                                                      "-attach_uart_cmd=" + command,
                                                                      "--port-resets=4"])
        finally:
            bh.ENV.clear()
            bh.ENV.update(env)
        try:
            bh.run_bound.finish(proc, "the board", bh.CPU_SECONDS)
        except bh.run_bound.Exceeded as e:
            failures.append("-attach_uart_cmd: the board ran on past its limit: %s" % e)
        finally:
            bh.kill_board(proc)
        with open(seen_path) as f:
            seen = f.read().split()
        if seen != ["[][][]"]:
            failures.append("-attach_uart_cmd: the command's environment held the count, the word or the "
                            "descriptors: %s" % seen)
    if failures:
        print("\n".join(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

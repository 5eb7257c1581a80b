#!/usr/bin/env python3
"""The safe-mode window at start lasts the whole delay /settings.toml gives,
up to the largest it allows (4294967296 s): a delay past what 32-bit
milliseconds hold is neither cut short nor dropped, so code.py has not run
when a stop time well inside the window ends the board (cleanly, status 0).
A short delay shows the window ending and code.py starting after it.

Usage: safe_mode_window_longest_delays_test.py --brasswick EXE --bk-flash EXE
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

PROGRAM = b"""\
import time
print("code.py at %.1f s" % time.monotonic())
"""
# (the delay as written in /settings.toml, how much later than with no
# window code.py starts, or None when the window outlasts the stop time)
CASES = (
    ("0", 0.0),
    ("2", 2.0),
    ("4294967.295", None),
    ("4294967.296", None),
    ("4294968", None),
    ("4294967296", None),
    ("4.294967296e9", None),
)
STOP_AT_S = 30


def main():
    args = bh.script_args()
    failures = []
    start_s = None
    with tempfile.TemporaryDirectory(prefix="safe-mode-delay-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        for delay, later in CASES:
            bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM,
                                                 "/settings.toml": b"BRASSWICK_SAFE_MODE_DELAY = %s\n" % delay.encode()})
            run = bh.run_board(args.brasswick, image, ["-stop_at=%d" % STOP_AT_S], cwd=tmp)
            console = run.transcript()
            shown = None
            if b"code.py at " in console:
                shown = float(console.split(b"code.py at ")[1].split(b" s")[0])
                if delay == "0":
                    start_s = shown
            if run.exit_code != 0:
                failures.append("delay %s: status %d:\n%s" % (delay, run.exit_code, run.stderr[-800:]))
            if later is None and shown is not None:
                failures.append("delay %s: the window closed early: code.py started at %.1f s" % (delay, shown))
            if later is not None and (shown is None or abs(shown - start_s - later) > 0.05):
                failures.append("delay %s: code.py started at %s s, %.1f s after it does with no window expected"
                                % (delay, shown, later))
            if b"Error" in console or "error" in run.stderr:
                failures.append("delay %s: the setting was refused:\n%r" % (delay, console[-400:]))
    if failures:
        print("\n".join(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

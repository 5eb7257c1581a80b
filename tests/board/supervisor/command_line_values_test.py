#!/usr/bin/env python3
"""Command-line values the board cannot use are refused with one line and
status 1 before it starts, and what it says of itself is true:

- -stop_at that is no time it can reach (NaN, infinities, negative, too
  large);
- -attach_uart_cmd: each %s is the console's pseudo-terminal path and %% a
  percent sign, in a command run by the shell; any other % sequence (%n,
  %d, a lone % at the end) is refused;
- bk-flash alone names the volume size this build makes (4024 sectors);
- tools/run.sh --help answers at once, without the setup or a build.

Usage: command_line_values_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BAD_STOP = ("nan", "inf", "-inf", "-1", "1e13")
BAD_ATTACH = ("echo %n", "echo %d", "echo %s %", "printf %x")


def board(args, tmp, extra):
    cmd = [os.path.abspath(args.brasswick), "-flash=" + os.path.join(tmp, "flash.bin"), "-no-rt",
           "--display_headless"] + extra
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=bh.ENV, cwd=tmp,
                          timeout=120)


def refused(proc, line, case):
    errors = [e for e in proc.stderr.splitlines() if e.strip()]
    assert proc.returncode == 1, "%s: status %d:\n%s" % (case, proc.returncode, proc.stderr)
    assert errors == [line], "%s: standard error:\n%s" % (case, proc.stderr)


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="options-") as tmp:
        for value in BAD_STOP:
            proc = board(args, tmp, ["-uart_stdinout", "-stop_at=" + value])
            refused(proc, "brasswick: Invalid stop_at '%s': a time from 0 to 1e12 seconds is expected" % value,
                    "-stop_at=" + value)
        print("stop_at refused:", " ".join(BAD_STOP))
        for command in BAD_ATTACH:
            proc = board(args, tmp, ["-stop_at=1", "-attach_uart", "-attach_uart_cmd=" + command])
            refused(proc, "brasswick: Invalid attach_uart_cmd '%s': only %%s (the pseudo-terminal's path) and %%%% "
                    "may follow a %%" % command, command)
        print("attach_uart_cmd refused:", " | ".join(BAD_ATTACH))
        out = os.path.join(tmp, "attached.txt")
        proc = board(args, tmp, ["-stop_at=1", "-attach_uart", "-attach_uart_cmd=echo %%=%s %s 100%% > " + out])
        console = [l.split(" on ")[1] for l in (proc.stdout + proc.stderr).splitlines() if l.startswith("console on")]
        assert proc.returncode == 0 and console, "attach: status %d:\n%s" % (proc.returncode, proc.stderr)
        with open(out) as f:
            written = f.read().strip()
        assert written == "%%=%s %s 100%%" % (console[0], console[0]), "attach ran %r" % written
        print("attach_uart_cmd: '%%=%s %s 100%%' ran as '%=PATH PATH 100%'")
    usage = subprocess.run([args.bk_flash], capture_output=True, text=True)
    assert "(4024 sectors of 512 bytes on a drive\nthis build makes, 4056 on one an earlier build made)" in usage.stderr, \
        usage.stderr
    print("bk-flash alone: 4024 sectors on a drive this build makes")
    helped = subprocess.run([os.path.join(ROOT, "tools", "run.sh"), "--help"], capture_output=True, text=True,
                            timeout=60, stdin=subprocess.DEVNULL)
    assert helped.returncode == 0 and ("Usage:" in helped.stdout or "not built yet" in helped.stdout), helped
    assert "configuring" not in helped.stdout + helped.stderr, helped
    print("run.sh --help: answered without a build")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Command-line values the board cannot use are refused with one line and
status 1 before it starts, and what it says of itself is true:

- -stop_at that is no time it can reach (NaN, infinities, negative, too
  large);
- -attach_uart_cmd: each %s is the console's pseudo-terminal path and %% a
  percent sign, in a command run by the shell; any other % sequence (%n,
  %d, a lone % at the end) is refused;
- options given what they cannot use say so in one line: -attach_uart
  without xterm on PATH (what to install or use instead), -display_capture_png
  with no input trace to ask for captures, an SD card image larger than a
  card addresses (2 TiB and more), an input trace larger than the board reads
  (a sparse 1 GiB file, refused without being read);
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
TIB = 1 << 40
CARD_LINE = "brasswick: sd-card: {tmp}/card.img holds %d bytes, more than the 2199022731264 (2 TiB - 512 KiB) a card addresses"
# Options given what they cannot use: (case, options, files to make (name,
# sparse size), the one line ({tmp}: the folder, {console}: the console's
# pseudo-terminal), status).  PATH holds only a shell.
SAID = (
    ("-attach_uart without xterm", ["-stop_at=1", "-attach_uart"], (),
     "-attach_uart: xterm is not installed, so no terminal is attached: install xterm and screen, give "
     "-attach_uart_cmd (e.g. 'tmux new-window \"picocom %s\"'), or attach picocom {console} from another terminal", 0),
    ("-display_capture_png without an input trace", ["-uart_stdinout", "-stop_at=1", "-display_capture_png=s.png"], (),
     "-display_capture_png=s.png: no capture is asked for, so none is written: captures are taken at the instant "
     "events of a \"display_capture\" track in the -input-trace file", 0),
    ("a 2 TiB card", ["-uart_stdinout", "-stop_at=1", "--sd-card={tmp}/card.img"], (("card.img", 2 * TIB),),
     CARD_LINE % (2 * TIB), 1),
    ("a 4 TiB card", ["-uart_stdinout", "-stop_at=1", "--sd-card={tmp}/card.img"], (("card.img", 4 * TIB),),
     CARD_LINE % (4 * TIB), 1),
    ("a card of 2 TiB - 512 KiB", ["-uart_stdinout", "-stop_at=1", "--sd-card={tmp}/card.img"],
     (("card.img", 2 * TIB - (512 << 10)),), None, 0),
    ("a 1 GiB input trace", ["-uart_stdinout", "-stop_at=1", "--input-trace={tmp}/big.trace"],
     (("big.trace", 1 << 30),), "-input-trace={tmp}/big.trace: larger than the 64 MiB the board reads of it; it is "
     "not read", 0),
)


def board(args, tmp, extra):
    cmd = [os.path.abspath(args.brasswick), "-flash=" + os.path.join(tmp, "flash.bin"), "-no-rt",
           "--display_headless"] + extra
    return bh.run_to_end(cmd, text=True, env=bh.ENV, cwd=tmp)


def refused(proc, line, case):
    errors = [e for e in proc.stderr.splitlines() if e.strip()]
    assert proc.returncode == 1, "%s: status %d:\n%s" % (case, proc.returncode, proc.stderr)
    assert errors == [line], "%s: standard error:\n%s" % (case, proc.stderr)


def said(args, tmp):
    shell_only = os.path.join(tmp, "shell-only")
    os.mkdir(shell_only)
    os.symlink("/bin/sh", os.path.join(shell_only, "sh"))
    for case, options, files, line, status in SAID:
        made = []
        for name, size in files:
            made.append(os.path.join(tmp, name))
            with open(made[-1], "wb") as f:
                f.truncate(size)
        extra = [o.format(tmp=tmp) for o in options]
        env = dict(bh.ENV, PATH=shell_only)
        proc = bh.run_to_end([os.path.abspath(args.brasswick), "-flash=" + os.path.join(tmp, "flash.bin"), "-no-rt",
                              "--display_headless"] + extra, text=True, env=env, cwd=tmp)
        console = [l.split(" on ")[1] for l in (proc.stdout + proc.stderr).splitlines() if l.startswith("console on")]
        said = [e for e in proc.stderr.splitlines() if e.startswith(("brasswick:", "-"))]
        expected = [] if line is None else [line.format(tmp=tmp, console=console[0] if console else "?")]
        assert proc.returncode == status and said == expected, "%s: status %d:\n%s" % (case, proc.returncode,
                                                                                          proc.stderr)
        assert not os.path.exists(os.path.join(tmp, "s.png")), "%s: a capture was written" % case
        for path in made:
            os.remove(path)
        print("%s: %s" % (case, "runs" if line is None else "one line, " + ("stopped" if status else "runs on")))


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
        said(args, tmp)
    usage = subprocess.run([args.bk_flash], capture_output=True, text=True)
    assert "(4024 sectors of 512 bytes on a drive\nthis build makes, 4056 on one an earlier build made)" in usage.stderr, \
        usage.stderr
    print("bk-flash alone: 4024 sectors on a drive this build makes")
    helped = bh.run_to_end([os.path.join(ROOT, "tools", "run.sh"), "--help"], "run.sh --help", text=True)
    assert helped.returncode == 0 and ("Usage:" in helped.stdout or "not built yet" in helped.stdout), helped
    assert "configuring" not in helped.stdout + helped.stderr, helped
    print("run.sh --help: answered without a build")
    return 0


if __name__ == "__main__":
    sys.exit(main())

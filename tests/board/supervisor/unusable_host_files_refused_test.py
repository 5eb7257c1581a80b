#!/usr/bin/env python3
"""A host file the board cannot use is refused before it starts, with one
line naming the file and the reason, and status 1: a -flash= image that is
a directory or lies in a missing folder, and a --retained-memory= file that
is a directory or lies in a missing folder.

Usage: unusable_host_files_refused_test.py --brasswick EXE --bk-flash EXE
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

# (name, options given the folder TMP, the one line expected on standard error)
CASES = (
    ("flash image a directory", ["-flash={tmp}/dir"],
     "brasswick: cannot open the flash image {tmp}/dir: Is a directory"),
    ("flash image in a missing folder", ["-flash={tmp}/none/flash.bin"],
     "brasswick: cannot open the flash image {tmp}/none/flash.bin: No such file or directory"),
    ("retained memory a directory", ["-flash={tmp}/flash.bin", "--retained-memory={tmp}/dir"],
     "brasswick: cannot open the retained-memory file {tmp}/dir: Is a directory"),
    ("retained memory in a missing folder", ["-flash={tmp}/flash.bin", "--retained-memory={tmp}/none/r.bin"],
     "brasswick: cannot open the retained-memory file {tmp}/none/r.bin: No such file or directory"),
)


def main():
    args = bh.script_args()
    with tempfile.TemporaryDirectory(prefix="host-files-") as tmp:
        os.mkdir(os.path.join(tmp, "dir"))
        for name, options, line in CASES:
            cmd = [os.path.abspath(args.brasswick), "-no-rt", "-uart_stdinout", "-stop_at=1"]
            cmd += [o.format(tmp=tmp) for o in options]
            proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=bh.ENV,
                                  cwd=tmp, timeout=60)
            errors = [e for e in proc.stderr.splitlines() if e.strip()]
            assert proc.returncode == 1, "%s: status %d:\n%s" % (name, proc.returncode, proc.stderr)
            assert errors == [line.format(tmp=tmp)], "%s: standard error:\n%s" % (name, proc.stderr)
            print("%s: %s" % (name, errors[0].replace(tmp, "TMP")))
    return 0


if __name__ == "__main__":
    sys.exit(main())

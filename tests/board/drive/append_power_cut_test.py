#!/usr/bin/env python3
"""A board whose power is cut while its program appends a few KiB at a time
to files on a drive whose free clusters hold old data (so each append
rewrites more blocks than one journal commit holds) leaves every file as
one of its appends left it: fsck.fat -n finds lost clusters at most, never
a chain longer than its file.

Each cut comes in the middle of a seeded flash write or erase, so a run is
the same on every machine.

Usage: append_power_cut_test.py --brasswick EXE --bk-flash EXE [--seed N] [--cuts N]
"""
import os
import random
import re
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402

PROGRAM = b"""\
import os
i = 0
while True:
    name = "/app%d.txt" % (i % 3)
    if i % 7 == 6:
        os.remove(name)
    with open(name, "a") as f:
        f.write(("%d;" % i) * 900)
    print("op", i)
    i += 1
"""


def states(count):
    """Every state of the files the program passes through in its first
    `count` operations, in order: before an operation, within it (the file
    removed, or made again and still empty) and after it; each with the
    number of operations done."""
    files = {}
    result = [(0, dict(files))]
    for i in range(count):
        name = "/app%d.txt" % (i % 3)
        if i % 7 == 6:
            files.pop(name, None)
            result.append((i, dict(files)))
        if name not in files:
            result.append((i, dict(files, **{name: b""})))
        files[name] = files.get(name, b"") + (b"%d;" % i) * 900
        result.append((i + 1, dict(files)))
    return result


def main():
    args = bh.script_args(seed=3, cuts=12)
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory(prefix="append-power-cut-") as tmp:
        image = os.path.join(tmp, "flash.bin")
        for cut in range(args.cuts):
            bh.make_image(args.bk_flash, image, {"/code.py": PROGRAM, "/junk.bin": rng.randbytes(160000)})
            subprocess.run([args.bk_flash, image, "rm", "/junk.bin"], check=True, capture_output=True, env=bh.ENV)
            change = rng.randrange(500, 20000)
            cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "-no-rt",
                   "--port-resets=1000", "-flash_power_cut=%d" % change]
            proc = bh.run_to_end(cmd, cwd=tmp, env=bh.ENV)
            assert proc.returncode == -signal.SIGKILL, "no power cut at change %d: %d" % (change, proc.returncode)
            reported = re.findall(rb"op (\d+)\r\n", proc.stdout)
            last = int(reported[-1]) if reported else -1
            restart = bh.run_board(args.brasswick, image, ["--port-resets=1"], cwd=tmp)
            assert restart.exit_code == 0, restart.stderr
            context = "power cut at change %d (seed %d), after op %d" % (change, args.seed, last)
            try:
                bh.fsck_finds_only_lost_clusters(image)
            except AssertionError as e:
                raise AssertionError("%s: %s" % (context, e))
            found = {}
            for name in ("/app0.txt", "/app1.txt", "/app2.txt"):
                data = bh.drive_get(args.bk_flash, image, name)
                if data is not None:
                    found[name] = data
            # The operations after the last one reported may have been done.
            assert any(found == files for done, files in states(last + 5) if done > last), \
                "%s: the files are no state of the program: %r" % (context, {n: len(c) for n, c in found.items()})
            print("%s: ok" % context)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Assembles each test program into .qly files with the test writer (jumps in
their shortest and in their long form), runs them on the .qly runner and
compares the output with the expected text.  sigint_* programs never end by
themselves: they are interrupted with SIGINT and must stop with
KeyboardInterrupt."""
import argparse
import glob
import os
import signal
import subprocess
import sys
import time


def write(writer, src, dst, long_jumps):
    cmd = [sys.executable, writer, src, dst] + (["--long-jumps"] if long_jumps else [])
    subprocess.run(cmd, check=True)


def run_program(runner, qly):
    p = subprocess.run([runner, qly], capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def run_interrupted(runner, qly):
    p = subprocess.Popen([runner, qly], stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
    first = p.stdout.readline().decode()
    if first != "running\n":
        p.kill()
        return None, "runner did not start: %r" % first
    time.sleep(0.2)
    if p.poll() is not None:
        return None, "the endless loop ended by itself"
    p.send_signal(signal.SIGINT)
    try:
        out, _ = p.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        p.kill()
        return None, "SIGINT did not stop the loop"
    return p.returncode, out.decode()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", required=True)
    ap.add_argument("--writer", required=True)
    ap.add_argument("--programs", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    failures = 0
    passed = 0
    for src in sorted(glob.glob(os.path.join(args.programs, "*.qasm"))):
        name = os.path.splitext(os.path.basename(src))[0]
        for long_jumps in (False, True):
            label = name + (" (long jumps)" if long_jumps else "")
            qly = os.path.join(args.work, name + ("-long" if long_jumps else "") + ".qly")
            write(args.writer, src, qly, long_jumps)
            if name.startswith("sigint_"):
                status, out = run_interrupted(args.runner, qly)
                ok = status == 1 and out.rstrip().endswith("KeyboardInterrupt:")
                expected = "exit 1 with a KeyboardInterrupt traceback"
            else:
                status, out = run_program(args.runner, qly)
                with open(os.path.splitext(src)[0] + ".exp", encoding="utf-8") as f:
                    expected = f.read()
                ok = out == expected
            if ok:
                passed += 1
            else:
                failures += 1
                print("FAIL %s: status %s\n--- expected\n%s--- got\n%s" % (label, status, expected, out))
    print("%d passed, %d failed" % (passed, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

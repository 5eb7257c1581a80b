#!/usr/bin/env python3
"""Runs one import program in a fresh copy of the imports tree, with every
.qasm module assembled into a .qly file beside it, through the shared
program harness (which compares with PROGRAM.exp beside the program)."""
import argparse
import os
import shutil
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", required=True)
    ap.add_argument("--harness", required=True, help="tools/run_program.py")
    ap.add_argument("--writer", required=True, help="tools/qlywriter.py")
    ap.add_argument("--tree", required=True, help="the imports tree")
    ap.add_argument("--work", required=True, help="a directory to run in (replaced)")
    ap.add_argument("program")
    args = ap.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    shutil.copytree(args.tree, args.work)
    # The helpers the programs of this suite share.
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "py", "_check.py"), args.work)
    for dirpath, _, files in os.walk(args.work):
        for name in files:
            if name.endswith(".qasm"):
                src = os.path.join(dirpath, name)
                subprocess.run([sys.executable, args.writer, src, src[:-5] + ".qly"], check=True)
    return subprocess.run([sys.executable, args.harness, "--runner", args.runner,
                           os.path.join(args.work, args.program)]).returncode


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""tools/run.sh runs the board in the caller's directory: relative paths in
options and in BRASSWICK_FLASH name files there, not in the checkout.

    run_sh_paths_test.py SOURCE_DIR BOARD

The script runs from a copy of the checkout's tools/ whose build is already
done (a stamp, a build.ninja, the real board) and whose cmake is a stub, so
only the script's own path handling is under test.
"""
import os
import shutil
import sys
import tempfile

SOURCE, BOARD = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import run_bound  # noqa: E402


def fake_checkout(root):
    os.makedirs(os.path.join(root, "tools"))
    for name in ("run.sh", "install-deps.sh"):
        shutil.copy2(os.path.join(SOURCE, "tools", name), os.path.join(root, "tools", name))
    build = os.path.join(root, "build")
    os.makedirs(build)
    for name in (".deps-checked", "build.ninja"):
        open(os.path.join(build, name), "w").close()
    os.symlink(os.path.abspath(BOARD), os.path.join(build, "brasswick"))
    stubs = os.path.join(root, "stubs")
    os.makedirs(stubs)
    with open(os.path.join(stubs, "cmake"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(stubs, "cmake"), 0o755)
    return stubs


def main():
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "checkout")
        stubs = fake_checkout(root)
        caller = os.path.join(work, "proj")
        os.makedirs(caller)
        env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], BRASSWICK_FLASH="drive.bin")
        proc = run_bound.run([os.path.join(root, "tools", "run.sh"), "-no-rt", "-stop_at=3", "-display_headless",
                              "-i2s_earless=true", "--trace-file=run.trace"], "run.sh", 300,
                             cwd=caller, env=env, text=True)
        failures = []
        for name in ("drive.bin", "brasswick.log", "run.trace"):
            if not os.path.isfile(os.path.join(caller, name)):
                failures.append(f"{name} is not in the caller's directory")
        strays = [n for n in ("drive.bin", "run.trace", "brasswick.log") if os.path.exists(os.path.join(root, n))]
        if strays:
            failures.append(f"written into the checkout: {strays}")
        if "Hello World!" not in proc.stdout:
            failures.append(f"the board did not run code.py: status {proc.returncode}, output {proc.stdout!r}, "
                            f"errors {proc.stderr!r}")
        if failures:
            print("\n".join(failures))
            return 1
        print("relative paths name files in the caller's directory")
        return 0


sys.exit(main())

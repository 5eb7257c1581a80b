#!/usr/bin/env python3
"""tools/run.sh and tools/test.sh share one optimised build, run.sh builds
every program the README tells the user to run, and test.sh makes the full
run unless BK_QUICK_TESTS=1 asks for the lighter one; .ci/run always makes
the full run.

    build_and_test_runs_test.py SOURCE_DIR

The scripts run from a scratch copy of tools/ and .ci/ whose install-deps.sh,
cmake, ctest and board are stubs: cmake writes down its arguments, ctest the
BK_FULL_TESTS it is given.  A real build is minutes; what makes a second one
compile nothing is that both scripts configure build/ with the same compile
options, which is what is checked.
"""
import os
import shutil
import sys
import tempfile

SOURCE = sys.argv[1]
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import run_bound  # noqa: E402
STUB_CMAKE = """#!/bin/sh
echo "$*" >> "$RECORD/cmake"
"""
STUB_CTEST = """#!/bin/sh
echo "$(basename "$(pwd)") ${BK_FULL_TESTS-unset}" >> "$RECORD/ctest"
"""
# Registers the collection stress copies or not: it compiles nothing.
TEST_SELECTION = "-DBK_BOARD_GC_STRESS_TESTS="


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def checkout(tmp):
    root = os.path.join(tmp, "clone")
    for name in ("run.sh", "test.sh", "build-options.sh", "show-failed-tests.py"):
        os.makedirs(os.path.join(root, "tools"), exist_ok=True)
        shutil.copy2(os.path.join(SOURCE, "tools", name), os.path.join(root, "tools", name))
    os.makedirs(os.path.join(root, ".ci"))
    shutil.copy2(os.path.join(SOURCE, ".ci", "run"), os.path.join(root, ".ci", "run"))
    write(os.path.join(root, "tools", "install-deps.sh"), "#!/bin/sh\n")
    stubs = os.path.join(tmp, "stubs")
    write(os.path.join(stubs, "cmake"), STUB_CMAKE)
    write(os.path.join(stubs, "ctest"), STUB_CTEST)
    return root, stubs


def run(root, stubs, command, **env_extra):
    """The lines cmake and ctest wrote down for one command in a fresh clone."""
    record = tempfile.mkdtemp(dir=os.path.dirname(root))
    for build in ("build", "build-asan"):
        shutil.rmtree(os.path.join(root, build), ignore_errors=True)
    # The board run.sh starts once its build is done.
    write(os.path.join(root, "build", "brasswick"), "#!/bin/sh\nexit 0\n")
    env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], RECORD=record, JOBS="1", **env_extra)
    for name in ("BK_QUICK_TESTS", "BK_FULL_TESTS"):
        if name not in env_extra:
            env.pop(name, None)
    proc = run_bound.run(command, " ".join(command), 300, cwd=root, env=env, text=True)
    assert proc.returncode == 0, "%s: status %d: %s%s" % (command, proc.returncode, proc.stdout, proc.stderr)
    lines = {}
    for name in ("cmake", "ctest"):
        path = os.path.join(record, name)
        lines[name] = open(path).read().splitlines() if os.path.exists(path) else []
    return lines


def configure_args(cmake_lines, build):
    found = [line.split() for line in cmake_lines if "--build" not in line and "-B %s " % build in line + " "]
    assert len(found) == 1, "%s configured %d times: %s" % (build, len(found), cmake_lines)
    return found[0]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        root, stubs = checkout(tmp)

        started = run(root, stubs, ["./tools/run.sh", "-no-rt"])
        board_config = configure_args(started["cmake"], "build")
        built = [line.split() for line in started["cmake"] if line.startswith("--build build ")]
        targets = built[0][built[0].index("--target") + 1:] if built and "--target" in built[0] else []
        if "bk-core" not in targets or "brasswick" not in targets:
            failures.append("run.sh builds %s, not bk-core beside the board" % targets)

        # (case, command, environment, the stress copies, BK_FULL_TESTS the tests see)
        for case, command, env, stress, full in (
                ("test.sh", ["./tools/test.sh"], {}, "ON", "1"),
                ("BK_QUICK_TESTS=1 test.sh", ["./tools/test.sh"], {"BK_QUICK_TESTS": "1"}, "OFF", "0"),
                ("BK_QUICK_TESTS=1 .ci/run", ["./.ci/run"], {"BK_QUICK_TESTS": "1"}, "ON", "1")):
            lines = run(root, stubs, command, **env)
            config = configure_args(lines["cmake"], "build")
            same = [a for a in config if not a.startswith(TEST_SELECTION)]
            if same != board_config:
                failures.append("%s configures build/ with %s, run.sh with %s: one compiles all again after the "
                                "other" % (case, same, board_config))
            selections = [a for a in config + configure_args(lines["cmake"], "build-asan")
                          if a.startswith(TEST_SELECTION)]
            if selections != [TEST_SELECTION + stress] * 2:
                failures.append("%s: %s, expected the stress copies %s in both builds" % (case, selections, stress))
            if sorted(lines["ctest"]) != ["build %s" % full, "build-asan %s" % full]:
                failures.append("%s: the tests ran with %s, expected BK_FULL_TESTS=%s in both builds" % (
                    case, lines["ctest"], full))
            if not failures:
                print("%s: the board's build options, stress copies %s, BK_FULL_TESTS=%s" % (case, stress, full))
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

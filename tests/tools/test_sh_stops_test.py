#!/usr/bin/env python3
"""tools/test.sh stops whole, whatever ends it: SIGTERM sent to the script,
Ctrl-C (SIGINT to its process group, as a terminal sends it) and a failing
test of the optimised build each end the script at once, with no
test run or sanitizer build left behind; a passing run, with JOBS=1, runs
both builds' tests, three at a time, and says so.

    test_sh_stops_test.py SOURCE_DIR

The script runs from a scratch copy of tools/ (in a folder whose name holds
a space) whose install-deps.sh, cmake and ctest are stubs: the stub ctest
and the sanitizer build sleep, each leaving its process id in a file.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE = sys.argv[1]
sys.path.insert(0, os.path.join(SOURCE, "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "board"))
import board_harness as bh  # noqa: E402
import run_bound  # noqa: E402

STUB_CMAKE = """#!/bin/sh
case "$*" in
  *"--build build-asan"*) echo $$ >> "$PIDS/asan"; exec sleep "${ASAN_SECS:-60}";;
esac
"""
STUB_CTEST = """#!/bin/sh
echo $$ >> "$PIDS/ctest"
echo "ctest in $(basename "$(pwd)") -j $3"
sleep "${CTEST_SECS:-60}"
exit "${CTEST_RC:-0}"
"""
# (case, signal to send once the first ctest runs or None, environment, status, last line)
CASES = (
    ("SIGTERM to the script", "term", {}, 143, None),
    ("Ctrl-C", "int", {}, 130, None),
    ("a failing test", None, {"CTEST_RC": "1", "CTEST_SECS": "0"}, 1, "release tests failed"),
    ("a passing run with JOBS=1", None, {"CTEST_SECS": "0", "ASAN_SECS": "1", "JOBS": "1"}, 0, "all tests passed"),
)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie not yet reaped by its new parent has ended.
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0] != "Z"


def pids(folder):
    found = []
    for name in ("ctest", "asan"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            with open(path) as f:
                found += [int(line) for line in f if line.strip()]
    return found


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def restore_default_signals():
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGQUIT, signal.SIG_DFL)


def main():
    with tempfile.TemporaryDirectory(prefix="test sh ") as tmp:
        checkout = os.path.join(tmp, "a checkout")
        tools = os.path.join(checkout, "tools")
        stubs = os.path.join(tmp, "stubs")
        os.makedirs(tools)
        os.makedirs(stubs)
        for name in ("test.sh", "build-options.sh", "show-failed-tests.py"):
            shutil.copy(os.path.join(SOURCE, "tools", name), tools)
        for path, text in ((os.path.join(tools, "install-deps.sh"), "#!/bin/sh\n"),
                           (os.path.join(stubs, "cmake"), STUB_CMAKE), (os.path.join(stubs, "ctest"), STUB_CTEST)):
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        for case, send, env_extra, status, last in CASES:
            folder = tempfile.mkdtemp(dir=tmp)
            for build in ("build", "build-asan"):
                shutil.rmtree(os.path.join(checkout, build), ignore_errors=True)
                os.makedirs(os.path.join(checkout, build, "Testing", "Temporary"))
            env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], PIDS=folder, **env_extra)
            env.setdefault("JOBS", "2")
            proc = subprocess.Popen(["./tools/test.sh"], cwd=checkout, env=env, start_new_session=True,
                                    preexec_fn=restore_default_signals, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT)
            if send is not None:
                bh.wait_for(proc, lambda: len(pids(folder)) == 2, case, "the tests' and the build's start", cpu=120)
                if send == "term":
                    proc.send_signal(signal.SIGTERM)
                else:
                    os.killpg(proc.pid, signal.SIGINT)
            # Its end is waited for while it works: one that waits on the
            # stubs' sleeps instead of ending is still there after 20 s.
            try:
                out = run_bound.finish(proc, "test.sh", 120, wait=20)[0].decode(errors="replace")
            except run_bound.Exceeded as e:
                for pid in pids(folder):
                    if alive(pid):
                        os.kill(pid, signal.SIGKILL)
                raise AssertionError("%s: test.sh still runs: %s" % (case, e))
            wait_for(lambda: not [pid for pid in pids(folder) if alive(pid)], 5)
            left = [pid for pid in pids(folder) if alive(pid)]
            for pid in left:
                os.kill(pid, signal.SIGKILL)
            lines = out.strip().splitlines()
            assert proc.returncode == status, "%s: status %d, expected %d:\n%s" % (case, proc.returncode, status, out)
            assert not left, "%s: left running: %s\n%s" % (case, left, out)
            assert last is None or lines[-1] == last, "%s: ends with %r:\n%s" % (case, lines[-1], out)
            if env["JOBS"] == "1":
                # More tests than jobs run at a time: they wait more than they
                # compute.
                assert "ctest in build -j 3" in lines and "ctest in build-asan -j 3" in lines, out
            print("%s: status %d, nothing left running" % (case, status))
    return 0


if __name__ == "__main__":
    sys.exit(main())

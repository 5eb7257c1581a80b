#!/bin/sh
# Sets up a fresh machine and runs every test: the optimised build and the
# AddressSanitizer/UndefinedBehaviorSanitizer build, each under CTest.
# JOBS limits the parallel build jobs (default: one per core) and the tests
# to three times that, for machines shared with other work.  It makes the
# full run, the one CI makes; BK_QUICK_TESTS=1 makes the lighter default run
# for a developer's quick check (docs/tests.md).
#
# Many of the optimised build's tests wait on real time (the web service's
# deadlines), leaving the processors mostly idle: the sanitizer build is
# compiled meanwhile at the lowest priority, so it takes only the time the
# tests leave and does not slow them.
set -e
cd "$(dirname "$0")/.."
./tools/install-deps.sh
JOBS=${JOBS:-$(nproc)}
# Most tests wait on the board's simulated devices or on real time (the web
# service's deadlines, the end's bound) more than they compute, so three
# times as many run as there are jobs: with two, the processors stood half
# idle through the sanitizer build's tests too, on a busy machine as well.
TEST_JOBS=$((3 * JOBS))
# The full run: every power-cut sweep cuts at every flash change (the board
# tests read BK_FULL_TESTS, as when a sweep is run by hand), and both builds
# run the board programs' collection stress copies too.  BK_QUICK_TESTS=1
# leaves both out.
if [ "${BK_QUICK_TESTS:-0}" = 1 ]; then
    stress=OFF
    BK_FULL_TESTS=0
else
    stress=ON
    BK_FULL_TESTS=1
fi
export BK_FULL_TESTS
. tools/build-options.sh

# Each CTest run is a session of its own too, waited on in the background: a
# shell runs its traps only once the command in the foreground has ended, so
# a stop asked for (SIGTERM, Ctrl-C) would otherwise wait for the whole run.
tests=""
# The tests start Python thousands of times: each start compiles the
# harness again where PYTHONDONTWRITEBYTECODE is set (as on many CI images),
# so the compiled modules are kept in the build, out of the source tree.
run_tests() {
    setsid env PYTHONDONTWRITEBYTECODE= PYTHONPYCACHEPREFIX="$PWD/$1/python-cache" \
        sh -c 'cd "$1" && exec ctest --output-on-failure -j "$2"' sh "$1" "$3" &
    tests=$!
    status=0
    wait "$tests" || status=$?
    tests=""
    if [ "$status" -ne 0 ]; then
        # Repeated last, where the tail of a long run's output still shows it.
        python3 tools/show-failed-tests.py "$1/Testing/Temporary/LastTest.log"
        echo "$2 tests failed"
        return 1
    fi
}

configure_build build -DBK_BOARD_GC_STRESS_TESTS=$stress >/dev/null
cmake --build build -j "$JOBS"

mkdir -p build-asan
log=build-asan/background-build.log
# In a session of its own, so that the whole build stops with this script,
# whatever ends it.
setsid sh -c '. tools/build-options.sh &&
    configure_build build-asan -DBK_SANITIZE=ON -DBK_BOARD_GC_STRESS_TESTS=$2 >/dev/null &&
    exec nice -n 19 cmake --build build-asan -j "$1"' sh "$JOBS" "$stress" >"$log" 2>&1 &
asan_build=$!
# Each session is stopped only while it runs: an ended one's number may be
# another process's by then.
trap 'for group in $asan_build $tests; do kill -- -"$group" 2>/dev/null; done; true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

run_tests build release "$TEST_JOBS" || exit 1
echo "waiting for the sanitizer build (its output: $log)..."
if ! wait "$asan_build"; then
    tail -n 60 "$log"
    echo "the sanitizer build failed (its output: $log)"
    exit 1
fi
asan_build=""
tail -n 1 "$log"
run_tests build-asan asan "$TEST_JOBS" || exit 1
echo "all tests passed"

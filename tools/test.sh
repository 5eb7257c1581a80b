#!/bin/sh
# Sets up a fresh machine and runs every test: the optimised build and the
# AddressSanitizer/UndefinedBehaviorSanitizer build, each under CTest.
# JOBS limits the parallel build and test jobs (default: one per core), for
# machines shared with other work.
set -e
cd "$(dirname "$0")/.."
./tools/install-deps.sh
JOBS=${JOBS:-$(nproc)}
for cfg in release asan; do
    dir=build
    extra=""
    if [ "$cfg" = asan ]; then dir=build-asan; extra="-DBK_SANITIZE=ON"; fi
    cmake -S . -B "$dir" -G Ninja $extra >/dev/null
    cmake --build "$dir" -j "$JOBS"
    if ! (cd "$dir" && ctest --output-on-failure -j "$JOBS"); then
        # Repeated last, where the tail of a long run's output still shows it.
        python3 tools/show-failed-tests.py "$dir/Testing/Temporary/LastTest.log"
        echo "$cfg tests failed"
        exit 1
    fi
done
echo "all tests passed"

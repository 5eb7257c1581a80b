#!/bin/sh
# Sets up a fresh machine and runs every test: the optimised build and the
# AddressSanitizer/UndefinedBehaviorSanitizer build, each under CTest.
set -e
cd "$(dirname "$0")/.."
./tools/install-deps.sh
JOBS=$(nproc)
for cfg in release asan; do
    dir=build
    extra=""
    if [ "$cfg" = asan ]; then dir=build-asan; extra="-DBK_SANITIZE=ON"; fi
    cmake -S . -B "$dir" -G Ninja $extra >/dev/null
    cmake --build "$dir" -j "$JOBS"
    (cd "$dir" && ctest --output-on-failure -j "$JOBS")
done
echo "all tests passed"

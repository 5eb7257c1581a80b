#!/bin/sh
# Sets up a fresh machine, builds the firmware and runs it.  Until the
# simulated board exists, this runs a Python program on the core runner:
# the file given, or the program a new drive holds as code.py.
set -e
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/brasswick ]; then
    exec build/brasswick "$@"
fi
for runner in build/bk-core build/tools/bk-core; do
    if [ -x "$runner" ]; then
        if [ $# -eq 0 ]; then
            set -- tools/default_code.py
        fi
        exec "$runner" "$@"
    fi
done
echo "Neither the simulated board nor the core runner is built yet (see README.md)."
exit 1

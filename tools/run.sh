#!/bin/sh
# Sets up a fresh machine, builds the firmware and runs the simulated board
# with a default drive.
set -e
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/brasswick ]; then
    exec build/brasswick "$@"
fi
echo "The simulated board is not built yet: the language core and the supervisor come first (see README.md)."

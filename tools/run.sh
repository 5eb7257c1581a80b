#!/bin/sh
# Sets up a fresh machine, builds the simulated board and runs it like a
# board plugged in: real-time pacing, the console on this terminal, and the
# flash image in $BRASSWICK_FLASH (default ~/.local/share/brasswick/flash.bin;
# a missing image becomes a new drive whose code.py says hello).  Options
# given are passed to the board (brasswick --help lists them).
#
# The terminal passes every key to the board (Ctrl-C interrupts the running
# program); Ctrl-] ends the board.  The board's own log (the RTOS console)
# goes to brasswick.log beside the flash image.
set -e
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target brasswick
flash="${BRASSWICK_FLASH:-${XDG_DATA_HOME:-$HOME/.local/share}/brasswick/flash.bin}"
mkdir -p "$(dirname "$flash")"
log="$(dirname "$flash")/brasswick.log"
set -- -flash="$flash" -uart_stdinout "$@"
echo "flash image: $flash (board log: $log)"
if [ ! -t 0 ]; then
    exec build/brasswick "$@" 2>>"$log"
fi
saved=$(stty -g)
trap 'stty "$saved"' EXIT INT TERM
stty raw -echo
stty isig intr '^]' quit undef susp undef
status=0
build/brasswick "$@" 2>>"$log" || status=$?
exit $status

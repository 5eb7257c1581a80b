#!/bin/sh
# Sets up a fresh machine, builds the simulated board and the flash tool
# (build/brasswick, build/bk-flash) and runs the board like one plugged in:
# real-time pacing, the console on this terminal, and the flash image in
# $BRASSWICK_FLASH (default ~/.local/share/brasswick/flash.bin; a missing
# image becomes a new drive whose code.py says hello).  Options given are
# passed to the board (./tools/run.sh --help lists them).
#
# The terminal passes every key to the board (Ctrl-C interrupts the running
# program); Ctrl-] ends the board.  The board's own log goes to
# brasswick.log beside the flash image; its errors and warnings also show
# here.
#
# The package check and the build configuration run only when something
# they depend on changed, so a second start goes straight to the board.
# JOBS limits the build's parallel jobs (default: one per core), for
# machines shared with other work.
#
# The board runs in the caller's directory, so relative paths in options and
# in $BRASSWICK_FLASH mean what they mean for any command.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
board="$root/build/brasswick"

# The help is the board's own list of options: it comes at once from the
# board built last (a start rebuilds what changed since), without the setup
# and the build; before the first build there is no board to ask.
for arg in "$@"; do
    case "$arg" in
    -h | -help | --h | --help)
        if [ -x "$board" ]; then
            exec "$board" --help
        fi
        echo "usage: $0 [board options]"
        echo "The board is not built yet: ./tools/run.sh sets up this machine and builds it (a few"
        echo "minutes), then starts it; ./tools/run.sh --help then lists the board's options."
        exit 0
        ;;
    esac
done

(
    cd "$root"
    deps_stamp=build/.deps-checked
    if [ ! -f "$deps_stamp" ] || [ tools/install-deps.sh -nt "$deps_stamp" ]; then
        ./tools/install-deps.sh
        mkdir -p build
        touch "$deps_stamp"
    fi
    if [ ! -f build/build.ninja ]; then
        echo "configuring the build in build/ (first run only)..."
        cmake -S . -B build -G Ninja
    fi
    # Ninja reconfigures by itself when a CMakeLists.txt changed.
    cmake --build build -j "${JOBS:-$(nproc)}" --target brasswick bk-flash
)

flash="${BRASSWICK_FLASH:-${XDG_DATA_HOME:-$HOME/.local/share}/brasswick/flash.bin}"
mkdir -p "$(dirname "$flash")"
log="$(dirname "$flash")/brasswick.log"
set -- -flash="$flash" -uart_stdinout -log_file="$log" "$@"
if [ ! -t 0 ]; then
    exec "$board" "$@"
fi
echo "flash image: $flash (board log: $log); Ctrl-] ends the board"
saved=$(stty -g)
trap 'stty "$saved"' EXIT
# Ctrl-] reaches the board as SIGINT, which ends it with its clean-up; the
# shell waits for that.
trap : INT
stty raw -echo
stty isig intr '^]' quit undef susp undef
status=0
"$board" "$@" || status=$?
stty "$saved"
echo  # the shell's prompt starts on a line of its own
# Ending the board with Ctrl-] is the normal way out.
[ "$status" -eq 130 ] && status=0
exit "$status"

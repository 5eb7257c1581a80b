#!/bin/sh
# Sets up a fresh machine, builds the simulated board and the flash tool
# (build/brasswick, build/bk-flash) and runs the board like one plugged in:
# real-time pacing, the console on this terminal, and the flash image a
# -flash= option names, else $BRASSWICK_FLASH (default
# ~/.local/share/brasswick/flash.bin; a missing image becomes a new drive
# whose code.py says hello).  Options given are passed to the board
# (./tools/run.sh --help lists them).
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

# The image is the one a -flash= option names (the last, as for the board),
# else $BRASSWICK_FLASH, else the default; the log goes beside it.
flash=
for arg in "$@"; do
    case "$arg" in
    -flash=* | --flash=* | -flash:* | --flash:*) flash="${arg#*[=:]}" ;;
    esac
done
if [ -z "$flash" ]; then
    flash="${BRASSWICK_FLASH:-${XDG_DATA_HOME:-$HOME/.local/share}/brasswick/flash.bin}"
    mkdir -p "$(dirname "$flash")"
    set -- -flash="$flash" "$@"
fi
log="$(dirname "$flash")/brasswick.log"
set -- -uart_stdinout -log_file="$log" "$@"
if [ ! -t 0 ]; then
    exec "$board" "$@"
fi
echo "flash image: $flash (board log: $log); Ctrl-] ends the board"

# On a terminal the board runs in a session of its own, so that every end
# signal reaches it once, from here: Ctrl-] (SIGINT, as the terminal is set
# below), SIGTERM or SIGHUP sent to this script or to its process group (a
# `kill`, `timeout`, a closed terminal).  A second SIGINT or SIGTERM ends the
# board at once, as it does for the board itself; the hang-up of a closing
# terminal, which may come twice, is passed on once.  The script waits for
# the board, and the terminal is set back on every way out.
set +e
saved=$(stty -g)
board_pid=
pending=
hung_up=
pass_on() {
    if [ "$1" = HUP ]; then
        [ -n "$hung_up" ] && return
        hung_up=1
    fi
    if [ -n "$board_pid" ]; then
        kill -s "$1" "$board_pid" 2>/dev/null || :
    elif [ -z "$pending" ]; then
        pending=$1
    fi
}
trap 'pass_on INT' INT
trap 'pass_on TERM' TERM
trap 'pass_on HUP' HUP
trap 'stty "$saved" 2>/dev/null' EXIT
stty raw -echo
stty isig intr '^]' quit undef susp undef
# The board reads this terminal (a background command's input would be
# /dev/null, whatever it names as its own).
exec 3<&0
setsid "$board" "$@" <&3 3<&- &
board_pid=$!
exec 3<&-
[ -n "$pending" ] && kill -s "$pending" "$board_pid" 2>/dev/null
# A signal cuts a wait short (its status then says so): wait again while the
# board runs; once it is gone, the shell still knows its status.
status=0
while :; do
    wait "$board_pid" && status=0 || status=$?
    kill -0 "$board_pid" 2>/dev/null || break
done
wait "$board_pid" 2>/dev/null && status=0 || { last=$?; [ "$last" -ne 127 ] && status=$last; }
stty "$saved" 2>/dev/null
echo  # the shell's prompt starts on a line of its own
# Ending the board with Ctrl-] is the normal way out.
[ "$status" -eq 130 ] && status=0
exit "$status"

#!/bin/sh
# Sets up a fresh machine, builds the simulated board, the flash tool and
# the core runner (build/brasswick, build/bk-flash, build/bk-core; the same
# build test.sh makes, tools/build-options.sh) and runs the board like one
# plugged in:
# real-time pacing, the console on this terminal, and the flash image a
# -flash= option names, else $BRASSWICK_FLASH (default
# ~/.local/share/brasswick/flash.bin; a missing image becomes a new drive
# whose code.py says hello).  Options given are passed to the board
# (./tools/run.sh --help lists them).
#
# The terminal passes every key to the board (Ctrl-C interrupts the running
# program); Ctrl-] ends the board.  The board's own log goes to
# brasswick.log beside the flash image (here where it cannot be written
# there); its errors and warnings also show here.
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
        . tools/build-options.sh
        configure_build build
    fi
    # Ninja reconfigures by itself when a CMakeLists.txt changed.
    cmake --build build -j "${JOBS:-$(nproc)}" --target brasswick bk-flash bk-core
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
# The log goes beside the image unless a -log_file= option names another,
# and only where it can be written: the board refuses an option it cannot
# use, and its refusal must name an option the user gave.  An image whose
# folder is missing is then refused naming -flash=; one in a folder only
# others may write runs, its log shown on the terminal.
log=
for arg in "$@"; do
    case "$arg" in
    -log_file=* | --log_file=* | -log_file:* | --log_file:*) log="${arg#*[=:]}" ;;
    esac
done
if [ -z "$log" ]; then
    log="$(dirname "$flash")/brasswick.log"
    if [ -w "$log" ] || { [ ! -e "$log" ] && [ -w "$(dirname "$flash")" ]; }; then
        set -- -log_file="$log" "$@"
    else
        log="shown here"
    fi
fi
set -- -uart_stdinout "$@"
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
#
# Once the board has ended, nothing here waits on a terminal that stopped
# reading (a stalled ssh, a paused terminal emulator): the settings go back
# without waiting for the output to drain, and what the script writes goes
# through a description of its own that never blocks, dropped when the
# terminal takes none.
set +e
saved=$(stty -g)
board_pid=
pending=
hung_up=
passed=0
# `passed` counts the ends passed on that cut a clean end short: the
# hang-up of the terminal closing after another end does not (the board lets
# the end finish as its console closes); one sent by hand does.
pass_on() {
    counts=1
    if [ "$1" = HUP ]; then
        [ -n "$hung_up" ] && return
        hung_up=1
        [ "$passed" -ge 1 ] && [ ! -t 0 ] && counts=0
    fi
    if [ -n "$board_pid" ]; then
        kill -s "$1" "$board_pid" 2>/dev/null && passed=$((passed + counts))
    elif [ -z "$pending" ]; then
        pending=$1
    fi
}
# say FD TEXT: a line on descriptor FD that waits for no reader.  What FD
# names is opened anew, in a description of its own that never blocks; a
# terminal another user owns (a shell after `su`) or a socket cannot be
# opened so, and FD itself is then given a second.
say() {
    if [ -w "/dev/fd/$1" ] && [ ! -S "/dev/fd/$1" ]; then
        printf '%s\n' "$2" | dd of=/dev/fd/3 oflag=nonblock,append conv=notrunc,nocreat status=none 3>&"$1" 2>/dev/null
    else
        timeout --foreground -s KILL 1 printf '%s\n' "$2" >&"$1" 2>/dev/null
    fi
}
trap 'pass_on INT' INT
trap 'pass_on TERM' TERM
trap 'pass_on HUP' HUP
trap 'stty -drain "$saved" 2>/dev/null' EXIT
stty raw -echo
stty isig intr '^]' quit undef susp undef
# The board reads this terminal (a background command's input would be
# /dev/null, whatever it names as its own).
exec 3<&0
setsid "$board" "$@" <&3 3<&- &
board_pid=$!
exec 3<&-
[ -n "$pending" ] && kill -s "$pending" "$board_pid" 2>/dev/null && passed=$((passed + 1))
# A signal cuts a wait short (its status then says so): wait again while the
# board runs; once it is gone, the shell still knows its status.
status=0
while :; do
    wait "$board_pid" && status=0 || status=$?
    kill -0 "$board_pid" 2>/dev/null || break
done
wait "$board_pid" 2>/dev/null && status=0 || { last=$?; [ "$last" -ne 127 ] && status=$last; }
board_pid=
stty -drain "$saved" 2>/dev/null
say 1 ""  # the shell's prompt starts on a line of its own
if [ "$passed" -ge 2 ]; then
    # The second end signal cut the clean end short, as a kill does: the
    # status is that signal's, also for Ctrl-].
    say 2 "run.sh: a second end signal (Ctrl-] pressed again, SIGINT, SIGTERM or SIGHUP) ended the board at once, as a kill does: files it held open may have lost what they had not written"
fi
# The board's own status, one for each end: Ctrl-] is the SIGINT it sends,
# 130 as for a `kill -INT`.
exit "$status"

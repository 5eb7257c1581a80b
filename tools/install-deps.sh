#!/bin/sh
# Installs the Debian packages the build and the tests need; does nothing for
# packages already present, so it is safe to run before every build.
set -e
PKGS="build-essential cmake ninja-build python3 pkg-config libgtest-dev libgmock-dev \
libbenchmark-dev zlib1g-dev libmbedtls-dev libsdl2-dev libsdl2-image-dev \
libjpeg62-turbo-dev libgif-dev libmpg123-dev nanopb libnanopb-dev protobuf-compiler \
dosfstools mtools curl openssl ca-certificates clang libclang-rt-dev python3-msgpack tmux picocom \
python3-websocket chromium-headless-shell python3-numpy sox python3-pil"
# The synthio tests: filter responses and MIDI files made outside the board.
PKGS="$PKGS python3-scipy python3-mido"
# The MP3 tests: lame makes the fixtures, mpg123 is the reference decoder.
PKGS="$PKGS lame mpg123"
# The built-in terminal font is made from the 6x12 font of xfonts-base.
PKGS="$PKGS xfonts-base"
# The image file tests: cjpeg and djpeg make and read JPEG fixtures, giftext
# reads the GIF files the board writes.
PKGS="$PKGS libjpeg-turbo-progs giflib-tools"
# The board display's window check runs under a virtual X server, with an X
# screenshot tool; the lost-display test kills the window's X client with
# xkill.  The window's X error handlers use Xlib's headers.
PKGS="$PKGS xvfb xauth x11-apps x11-utils libx11-dev"
# The display stream's tests: real RFB viewers, one of them in a headless X
# server whose screen xwd captures, with key presses sent by xdotool.
PKGS="$PKGS vncsnapshot xtightvncviewer xdotool"
# The image making's kill sweep kills the board and bk-flash at each of their
# file system calls with strace's fault injection.
PKGS="$PKGS strace"
# One query for every package: the names of those installed.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' $PKGS 2>/dev/null |
    awk '$NF == "installed" && $(NF-1) == "ok" { printf "%s ", $1 }')"
missing=""
for p in $PKGS; do
    case "$installed" in
    *" $p "*) ;;
    *) missing="$missing $p" ;;
    esac
done
if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi

#!/bin/sh
# g++ with libFuzzer's coverage hooks on the language core's sources only, so
# that CMake's own compiler checks and the other libraries link as usual.
case "$*" in
    *" -c "*/py/*.cpp*) exec g++ -fsanitize-coverage=trace-pc,trace-cmp "$@" ;;
esac
exec g++ "$@"

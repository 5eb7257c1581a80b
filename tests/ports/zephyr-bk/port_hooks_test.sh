#!/bin/sh
# Runs the port-hooks application unpaced with a retained-memory record.
set -e
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '\257\007\000\255\000\000\000\000' > "$dir/retained.bin"
cd "$dir"
"$1" -no-rt -uart_stdinout -flash="$dir/flash.bin" --retained-memory="$dir/retained.bin" </dev/null

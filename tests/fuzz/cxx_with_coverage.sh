#!/bin/sh
# g++ with libFuzzer's coverage hooks on the fuzzed parsers' sources only (the
# language core, the web service's protocol layer, the BMP reader, the MP3
# frame decoder kit, the GIF and JPEG kits and their glue, the font-file
# parser, the MIDI track reader, the WAV reader), so that CMake's own
# compiler checks and the other libraries link as usual.
case "$*" in
    *" -c "*/py/*.cpp*) exec g++ -fsanitize-coverage=trace-pc,trace-cmp "$@" ;;
    *" -c "*/supervisor/shared/web_workflow/*.cpp*) exec g++ -fsanitize-coverage=trace-pc,trace-cmp "$@" ;;
    *" -c "*/shared-module/displayio/*.cpp*) exec g++ -fsanitize-coverage=trace-pc,trace-cmp "$@" ;;
    *" -c "*/lib/mp3/*.cpp*) exec g++ -fsanitize-coverage=trace-pc,trace-cmp "$@" ;;
    *" -c "*/lib/gif/*.cpp*|*" -c "*/lib/jpeg/*.cpp*) exec g++ -fsanitize-coverage=trace-pc,trace-cmp "$@" ;;
    *" -c "*/shared-module/gifio/*.cpp*|*" -c "*/shared-module/jpegio/*.cpp*) exec g++ -fsanitize-coverage=trace-pc,trace-cmp "$@" ;;
    *" -c "*/shared-module/lvfontio/*.cpp*) exec g++ -fsanitize-coverage=trace-pc,trace-cmp "$@" ;;
    *" -c "*/shared-module/synthio/MidiTrack.cpp*) exec g++ -fsanitize-coverage=trace-pc,trace-cmp "$@" ;;
    *" -c "*/shared-module/audiocore/*.cpp*) exec g++ -fsanitize-coverage=trace-pc,trace-cmp "$@" ;;
esac
exec g++ "$@"

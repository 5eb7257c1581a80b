// PNG captures of the SDL display at the instants of the input trace's
// "display_capture" track.  The display hands over each frame it shows; at
// each instant the last frame shown before it is written to the capture
// path, whose %d becomes the capture's sequence number (0, 1, 2, ...).
#pragma once
#include <cstdint>

// True when `pattern` expands only %d and %%; any other % sequence could
// not name a file on purpose, so the option refuses it.
bool sdl_display_capture_pattern_valid(const char *pattern);
// The pattern with %d replaced by `sequence` and %% by %.
void sdl_display_capture_file_name(const char *pattern, int sequence, char *out, unsigned out_size);

// At the end of the display's start-up: keeps the path and, when it is set
// and an input trace is loaded, schedules the first capture.
void sdl_display_capture_trace_init(const char *png_path);
// The display shows a new frame (width x height, 0xAARRGGBB); only the
// rectangle x, y, w, h changed since the previous call.  Kept while a
// capture is scheduled.
void sdl_display_capture_trace_update(const uint32_t *frame, uint16_t width, uint16_t height, uint16_t x, uint16_t y,
                                      uint16_t w, uint16_t h);

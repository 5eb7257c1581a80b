// The host half of the SDL display "sdl_dc": the window "Zephyr Display"
// with its renderer and texture on a host thread of its own.  The driver
// half keeps the frame on the simulated side; the window thread only reads
// it, under the frame lock, when told that it changed.  Closing the window
// ends the board as Ctrl-] does (SIGINT), with its clean-up.
#pragma once
#include <cstdint>

// Opens the window (hidden never: a headless display has no window at all)
// for a width x height frame, shown at zoom_pct percent.  False, with SDL's
// reason in `error`, when the host has no display to open it on.
bool display_sdl_bottom_start(const uint32_t *frame, uint16_t width, uint16_t height, uint32_t zoom_pct,
                              char *error, unsigned error_size);
// The frame lock: the driver half holds it while it writes the frame.
void display_sdl_bottom_lock(void);
void display_sdl_bottom_unlock(void);
// The window shows the frame again (or black while `blanked`).
void display_sdl_bottom_frame_changed(bool blanked);

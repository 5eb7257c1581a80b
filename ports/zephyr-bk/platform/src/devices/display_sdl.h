// The SDL display "sdl_dc": a 320 x 240 display shown in an SDL window (or
// in no window, headless), captured to PNG files at the input trace's
// capture instants.  These calls are for tests of the device.
#pragma once
#include <cstdint>

#include "platform/drivers/display.h"

constexpr uint16_t DISPLAY_SDL_WIDTH = 320;
constexpr uint16_t DISPLAY_SDL_HEIGHT = 240;

// The formats offered and the screen information for the values of the
// options --display_pixel_format (all ones when not given) and
// --display_mono_vtiled (null when not given); false for a vtiled text
// other than "true" or "false".
bool display_sdl_configure(uint32_t pixel_format_option, const char *mono_vtiled, display_capabilities *out);
// The frame the display holds, 0xFFRRGGBB, row by row.
const uint32_t *display_sdl_frame(void);

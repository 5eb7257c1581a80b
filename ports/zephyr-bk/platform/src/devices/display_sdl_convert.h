// The SDL display's pixel formats: how many bytes a rectangle of each takes
// and how one pixel of it reads as the opaque 0xFFRRGGBB the window shows.
// The panel has no transparency: alpha bytes are ignored, except that AL_88
// scales its luminance by it (blended over black).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/drivers/display.h"

// The formats the display can hold as its current one.
constexpr uint32_t DISPLAY_SDL_FORMATS = 0x3FFF;

// Pixel (col, row) of a rectangle whose rows are `pitch` pixels apart.
typedef uint32_t (*display_sdl_reader_t)(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row,
                                         uint32_t screen_info);

// Writes the formats the display can hold, as "0x1 RGB_888, 0x2 MONO01,
// ...", into text (of size bytes, always terminated).
void display_sdl_format_names(char *text, size_t size);
// The reader of a format, or null for one the display cannot show.
display_sdl_reader_t display_sdl_reader(uint32_t format);
// The bytes a width x height rectangle with that pitch occupies; 0 for a
// format the display cannot show.
size_t display_sdl_buffer_bytes(uint32_t format, uint32_t screen_info, uint32_t width, uint32_t height,
                                uint32_t pitch);

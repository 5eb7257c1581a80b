// How the board's display sends a refreshed area to its device: the area is
// rendered in bands that fit a 128-word working budget (whole if it fits),
// each band converted to the device's pixel format and written with its
// buffer descriptor.  Nothing here touches the collected heap.
#pragma once
#include <cstdint>

#include "platform/drivers/display.h"
#include "shared-module/displayio/display_core.h"

constexpr uint32_t ZEPHYR_DISPLAY_BUDGET_WORDS = 128;
// The band buffer's room: one row of a 320-pixel 32-bit display is 320
// words, and a vertically tiled band of 8 rows of a display 2048 wide is
// 512; wider bands are refused.
constexpr uint32_t ZEPHYR_DISPLAY_MAX_BAND_WORDS = 2048;

struct zephyr_display_band_plan_t {
    uint16_t rows;              // rows per band (the whole height for one piece)
    uint16_t pieces;            // bands, top to bottom
    uint32_t pixels_per_piece;  // width x rows
    uint32_t buffer_words;
    uint32_t mask_words;
};

// The bands of a clipped width x height area for the core's colour space
// and the device's format.
zephyr_display_band_plan_t zephyr_display_plan_bands(const _displayio_colorspace_t *colorspace,
                                                     display_pixel_format format, uint16_t width, uint16_t height);
// The bytes a band of `pixels` pixels takes in the device's format.
uint32_t zephyr_display_band_bytes(display_pixel_format format, uint8_t depth, uint32_t pixels);
// Turns a band rendered in the core's colour space into the device's
// format in place: MONO10 inverted, AL_88 spread to luminance and 0xFF.
void zephyr_display_convert_band(display_pixel_format format, uint8_t *buffer, uint32_t pixels);
// Renders the clipped area band by band (displayio's chunk loop) and writes
// each band to the device.  False when a write failed (the rest of the area
// is not written).
bool zephyr_display_write_area(displayio_display_core_t *core, const struct device *device,
                               display_pixel_format format, const displayio_area_t *clipped);

// How the board's display sends a refreshed area to its device: the area is
// rendered in displayio's bands of whole rows, each band converted to the
// device's pixel format and written with its buffer descriptor.  Nothing
// here touches the collected heap.
#pragma once
#include <cstdint>

#include "platform/drivers/display.h"
#include "shared-module/displayio/display_core.h"

// The band buffer's room: one row of a 320-pixel 32-bit display is 320
// words, and a vertically tiled band of 8 rows of a display 2048 wide is
// 512; wider bands are refused.
constexpr uint32_t ZEPHYR_DISPLAY_MAX_BAND_WORDS = 2048;

// The bits a pixel takes in the device's format.
uint32_t zephyr_display_device_bits(display_pixel_format format, uint8_t depth);
// Turns a band rendered in the core's colour space into the device's
// format in place: MONO10 inverted, AL_88 spread to luminance and 0xFF.
void zephyr_display_convert_band(display_pixel_format format, uint8_t *buffer, uint32_t pixels);
// Renders the clipped area band by band (displayio's chunk loop) and writes
// each band to the device.  False when a write failed (the rest of the area
// is not written).
bool zephyr_display_write_area(displayio_display_core_t *core, const struct device *device,
                               display_pixel_format format, const displayio_area_t *clipped);

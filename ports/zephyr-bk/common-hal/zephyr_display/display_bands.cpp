// The board display's band writer: displayio plans and renders the bands,
// this converts each to the device's format and writes it.
#include "common-hal/zephyr_display/display_bands.h"

#include "shared-module/displayio/draw_chunks.h"

namespace {

// Draws an area as bands, each rendered into one stack buffer, converted there in place and
// written to the device. Bands are planned with the device's bits per pixel, not the rendered
// depth, so the buffer has room when conversion makes the pixels larger.
bool is_mono(display_pixel_format format) {
    return format == PIXEL_FORMAT_MONO01 || format == PIXEL_FORMAT_MONO10;
}

// Converts one rendered band to the device's format and writes it; false
// when the device refused it.
bool write_band(const struct device *device, display_pixel_format format, uint8_t depth, const displayio_area_t *band,
                uint32_t *pixels) {
    uint32_t count = (uint32_t)displayio_area_size(band);
    zephyr_display_convert_band(format, reinterpret_cast<uint8_t *>(pixels), count);
    display_buffer_descriptor desc = {};
    // Rounded up to whole bytes: 10 mono pixels take (10 + 7) / 8 = 2 bytes, 10 AL_88 pixels take
    // 20.
    desc.buf_size = (count * zephyr_display_device_bits(format, depth) + 7) / 8;
    desc.width = (uint16_t)displayio_area_width(band);
    desc.height = (uint16_t)displayio_area_height(band);
    // The pitch counts pixels, and equals the width because rows follow each other without a gap.
    desc.pitch = desc.width;
    desc.frame_incomplete = false;
    return display_write(device, (uint16_t)band->x1, (uint16_t)band->y1, &desc, pixels) >= 0;
}

} // namespace

uint32_t zephyr_display_device_bits(display_pixel_format format, uint8_t depth) {
    if (is_mono(format)) {
        return 1;
    }
    return format == PIXEL_FORMAT_AL_88 ? 16 : depth;
}

// Formats other than these two are already as the device wants them and pass unchanged. For MONO10
// whole bytes are inverted, including unused bits of the last one.
void zephyr_display_convert_band(display_pixel_format format, uint8_t *buffer, uint32_t pixels) {
    if (format == PIXEL_FORMAT_MONO10) {
        for (uint32_t i = 0; i < (pixels + 7) / 8; i++) {
            buffer[i] = (uint8_t)~buffer[i];
        }
    } else if (format == PIXEL_FORMAT_AL_88) {
        // Last pixel first, so no luminance is overwritten before it moves.
        for (uint32_t i = pixels; i-- > 0;) {
            // With 3 pixels, pixel 2 moves to byte 4, pixel 1 to byte 2, and pixel 0 stays at byte
            // 0.
            buffer[2 * i] = buffer[i];
            // Full alpha, so each pixel is opaque.
            buffer[2 * i + 1] = 0xFF;
        }
    }
}

bool zephyr_display_write_area(displayio_display_core_t *core, const struct device *device,
                               display_pixel_format format, const displayio_area_t *clipped) {
    uint8_t depth = core->colorspace.depth;
    displayio_chunks_t bands;
    displayio_band_room_t room =
        displayio_chunks_plan_bands(&bands, clipped, &core->colorspace, zephyr_display_device_bits(format, depth));
    uint32_t buffer[ZEPHYR_DISPLAY_MAX_BAND_WORDS];
    uint32_t mask[ZEPHYR_DISPLAY_MAX_BAND_WORDS / 32 * 32 + 1];
    // Both buffers have a fixed size, so a plan needing more is refused before anything is
    // rendered.
    if (room.buffer_words > ZEPHYR_DISPLAY_MAX_BAND_WORDS || room.mask_words > sizeof mask / sizeof mask[0]) {
        return false;
    }
    return displayio_draw_chunks(core, &bands, buffer, room.buffer_words, mask, room.mask_words,
                                 [&](const displayio_area_t *band, uint32_t *pixels, bool, const uint32_t *) {
                                     return write_band(device, format, depth, band, pixels);
                                 });
}

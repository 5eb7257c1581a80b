// The board display's band planner and band writer.
#include "common-hal/zephyr_display/display_bands.h"

#include <cstring>

#include "shared-module/displayio/draw_chunks.h"

namespace {

uint32_t ceil_div(uint32_t a, uint32_t b) {
    return (a + b - 1) / b;
}

bool vertically_tiled(const _displayio_colorspace_t *colorspace) {
    return colorspace->depth < 8 && !colorspace->pixels_in_byte_share_row;
}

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
    desc.buf_size = zephyr_display_band_bytes(format, depth, count);
    desc.width = (uint16_t)displayio_area_width(band);
    desc.height = (uint16_t)displayio_area_height(band);
    desc.pitch = desc.width;
    desc.frame_incomplete = false;
    return display_write(device, (uint16_t)band->x1, (uint16_t)band->y1, &desc, pixels) >= 0;
}

} // namespace

zephyr_display_band_plan_t zephyr_display_plan_bands(const _displayio_colorspace_t *colorspace,
                                                     display_pixel_format format, uint16_t width, uint16_t height) {
    zephyr_display_band_plan_t plan{};
    uint32_t depth = colorspace->depth == 0 ? 16 : colorspace->depth;
    uint32_t pixels_per_word = 32 / depth;
    uint32_t effective = format == PIXEL_FORMAT_AL_88 ? 2 : pixels_per_word;
    uint32_t budget = ZEPHYR_DISPLAY_BUDGET_WORDS * effective;
    bool vtiled = vertically_tiled(colorspace);
    uint32_t pixels = (uint32_t)width * height;
    if (pixels <= budget && (!vtiled || width * ceil_div(height, 8) <= 512)) {
        plan.rows = height;
        plan.pieces = 1;
        plan.pixels_per_piece = pixels;
        plan.buffer_words = ZEPHYR_DISPLAY_BUDGET_WORDS;
    } else {
        uint32_t rows = budget / width;
        if (vtiled) {
            rows = rows / 8 * 8;
            rows = rows < 8 ? 8 : rows;
        } else {
            rows = rows < 1 ? 1 : rows;
        }
        rows = rows > height ? height : rows;
        plan.rows = (uint16_t)rows;
        plan.pieces = (uint16_t)ceil_div(height, rows);
        plan.pixels_per_piece = width * rows;
        plan.buffer_words = ceil_div(plan.pixels_per_piece, pixels_per_word);
        if (vtiled) {
            uint32_t tiled = ceil_div(ceil_div(rows, 8) * width, 4);
            plan.buffer_words = tiled > plan.buffer_words ? tiled : plan.buffer_words;
        }
        if (format == PIXEL_FORMAT_AL_88) {
            plan.buffer_words = ceil_div(2 * plan.pixels_per_piece, 4);
        }
    }
    plan.mask_words = plan.pixels_per_piece / 32 + 1;
    return plan;
}

uint32_t zephyr_display_band_bytes(display_pixel_format format, uint8_t depth, uint32_t pixels) {
    if (is_mono(format)) {
        return ceil_div(pixels, 8);
    }
    if (format == PIXEL_FORMAT_AL_88) {
        return 2 * pixels;
    }
    return depth / 8 * pixels;
}

void zephyr_display_convert_band(display_pixel_format format, uint8_t *buffer, uint32_t pixels) {
    if (format == PIXEL_FORMAT_MONO10) {
        for (uint32_t i = 0; i < ceil_div(pixels, 8); i++) {
            buffer[i] = (uint8_t)~buffer[i];
        }
    } else if (format == PIXEL_FORMAT_AL_88) {
        // Last pixel first, so no luminance is overwritten before it moves.
        for (uint32_t i = pixels; i-- > 0;) {
            buffer[2 * i] = buffer[i];
            buffer[2 * i + 1] = 0xFF;
        }
    }
}

bool zephyr_display_write_area(displayio_display_core_t *core, const struct device *device,
                               display_pixel_format format, const displayio_area_t *clipped) {
    uint16_t width = (uint16_t)displayio_area_width(clipped);
    uint16_t height = (uint16_t)displayio_area_height(clipped);
    zephyr_display_band_plan_t plan = zephyr_display_plan_bands(&core->colorspace, format, width, height);
    if (plan.buffer_words > ZEPHYR_DISPLAY_MAX_BAND_WORDS) {
        return false;
    }
    uint32_t buffer[ZEPHYR_DISPLAY_MAX_BAND_WORDS];
    uint32_t mask[ZEPHYR_DISPLAY_MAX_BAND_WORDS / 32 * 32 + 1];
    if (plan.mask_words > sizeof mask / sizeof mask[0]) {
        return false;
    }
    // Bands of whole rows, top to bottom.
    displayio_chunks_t bands = {};
    bands.clipped = *clipped;
    bands.rows = plan.rows;
    bands.columns = width;
    bands.count = plan.pieces;
    bands.top = clipped->y1;
    bands.left = clipped->x1;
    return displayio_draw_chunks(core, &bands, buffer, plan.buffer_words, mask, plan.mask_words,
                                 [&](const displayio_area_t *band, uint32_t *pixels, bool, const uint32_t *) {
                                     return write_band(device, format, core->colorspace.depth, band, pixels);
                                 });
}

// Error-diffusion dithering of a greyscale or RGB565-family bitmap into a
// two-level one, in serpentine order, keeping three luminance rows and one
// output row outside the collected heap.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "py/runtime.h"
#include "py/translate.h"

namespace {

struct dither_term_t {
    int8_t dx;  // in the scan direction
    int8_t dy;  // rows ahead
    int8_t dl;  // weight / 256
};

struct dither_algorithm_info_t {
    uint8_t count;
    uint8_t mx;  // the largest |dx|: the margin each row needs on both sides
    uint8_t dl;  // weight / 256 carried to the next pixel in scan order
    dither_term_t terms[4];
};

// Atkinson passes on 160/256 of the error, Floyd-Steinberg all of it.
const dither_algorithm_info_t atkinson = {4, 2, 32, {{2, 0, 32}, {-1, 1, 32}, {0, 1, 32}, {0, 2, 32}}};
const dither_algorithm_info_t floyd_stenberg = {3, 1, 112, {{-1, 1, 48}, {0, 1, 80}, {1, 1, 16}, {0, 0, 0}}};
const dither_algorithm_info_t *const algorithms[] = {&atkinson, &floyd_stenberg};

enum { SWAP_BYTES = 1, SWAP_RB = 2 };

void fill_row(displayio_bitmap_t *source, int swap, int16_t *row, int y, int mx) {
    if (y >= source->height) {
        return;  // past the end the row keeps what it held
    }
    int width = source->width;
    for (int i = 0; i < mx; i++) {
        row[i] = 0;
        row[mx + width + i] = 0;
    }
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(source->data.get() + (size_t)y * source->stride);
    int16_t *out = row + mx;
    if (source->bits_per_value == 8) {
        for (int x = 0; x < width; x++) {
            out[x] = bytes[x];
        }
        return;
    }
    const uint16_t *words = reinterpret_cast<const uint16_t *>(bytes);
    for (int x = 0; x < width; x++) {
        uint16_t p = words[x];
        if (swap & SWAP_BYTES) {
            p = (uint16_t)(p << 8 | p >> 8);
        }
        int r = (p >> 8) & 0xF8;
        int g = (p >> 3) & 0xFC;
        int b = (p << 3) & 0xF8;
        if (swap & SWAP_RB) {
            int t = r;
            r = b;
            b = t;
        }
        out[x] = (int16_t)((r * 78 + g * 154 + b * 29) >> 8);
    }
}

void write_pixels(displayio_bitmap_t *dest, int y, const bool *out) {
    int width = dest->width;
    uint8_t *row = reinterpret_cast<uint8_t *>(dest->data.get() + (size_t)y * dest->stride);
    if (dest->bits_per_value == 1) {
        for (int i = 0; i < (width + 7) / 8; i++) {
            uint8_t byte = 0;
            for (int bit = 0; bit < 8; bit++) {
                byte = (uint8_t)(byte << 1 | (out[8 * i + bit] ? 1 : 0));
            }
            row[i] = byte;
        }
        return;
    }
    uint16_t *words = reinterpret_cast<uint16_t *>(row);
    for (int x = 0; x < width; x++) {
        words[x] = out[x] ? 0xFFFF : 0;
    }
}

}  // namespace

void common_hal_bitmaptools_dither(displayio_bitmap_t *dest, displayio_bitmap_t *source,
                                   displayio_colorspace_t colorspace, bitmaptools_dither_algorithm_t algorithm) {
    if (dest->read_only) {
        ql_raise_RuntimeError(QL_MSG(read_only));
    }
    const dither_algorithm_info_t *info = algorithms[algorithm];
    int swap = 0;
    if (colorspace == DISPLAYIO_COLORSPACE_RGB565_SWAPPED || colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED) {
        swap |= SWAP_BYTES;
    }
    if (colorspace == DISPLAYIO_COLORSPACE_BGR565 || colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED) {
        swap |= SWAP_RB;
    }
    int width = dest->width;
    int height = dest->height;
    int mx = info->mx;
    // Host memory, not the collected heap: nothing here holds Python objects
    // and no exception can leave while it is in use.
    std::vector<int16_t> storage(3 * (size_t)(width + 2 * mx), 0);
    int16_t *rows[3] = {storage.data(), storage.data() + (width + 2 * mx), storage.data() + 2 * (width + 2 * mx)};
    std::vector<uint8_t> out_storage(((size_t)width + 31) / 32 * 32, 0);
    bool *out = reinterpret_cast<bool *>(out_storage.data());

    auto rotate = [&rows]() {
        int16_t *first = rows[0];
        rows[0] = rows[1];
        rows[1] = rows[2];
        rows[2] = first;
    };
    auto diffuse = [&](int x, int direction, int16_t &err) {
        // Right to left the sum is kept in 16 bits; left to right it is not.
        int32_t in = rows[0][mx + x] + err;
        if (direction < 0) {
            in = (int16_t)in;
        }
        out[x] = in >= 128;
        err = (int16_t)(in - 255 * (out[x] ? 1 : 0));
        for (int t = 0; t < info->count; t++) {
            const dither_term_t &term = info->terms[t];
            int16_t &cell = rows[term.dy][mx + x + direction * term.dx];
            cell = (int16_t)(cell + term.dl * err / 256);
        }
        err = (int16_t)(err * info->dl / 256);
    };

    for (int r = 0; r < 3; r++) {
        fill_row(source, swap, rows[r], r, mx);
    }
    int16_t err = 0;
    for (int y = 0; y < height; y += 2) {
        for (int x = 0; x < width; x++) {
            diffuse(x, 1, err);
        }
        write_pixels(dest, y, out);
        rotate();
        if (y == height - 1) {
            break;
        }
        fill_row(source, swap, rows[2], y + 3, mx);
        for (int x = width - 1; x >= 0; x--) {
            diffuse(x, -1, err);
        }
        write_pixels(dest, y + 1, out);
        rotate();
        fill_row(source, swap, rows[2], y + 4, mx);
    }
    displayio_area_t whole = {0, 0, (int16_t)width, (int16_t)height, nullptr};
    displayio_bitmap_set_dirty_area(dest, &whole);
}

// The pixel format every filter shares: RGB565 stored most significant byte
// first, its channels, 8-bit widening and luma, and the mask rule.
#pragma once
#include <cstdint>

#include "shared-bindings/displayio/Bitmap.h"

inline uint16_t *bitmapfilter_row(displayio_bitmap_t *bitmap, int y) {
    return reinterpret_cast<uint16_t *>(bitmap->data.get() + (size_t)y * bitmap->stride);
}

inline uint16_t bitmapfilter_get(displayio_bitmap_t *bitmap, int x, int y) {
    uint16_t stored = bitmapfilter_row(bitmap, y)[x];
    return (uint16_t)(stored << 8 | stored >> 8);
}

inline void bitmapfilter_put(displayio_bitmap_t *bitmap, int x, int y, uint16_t pixel) {
    bitmapfilter_row(bitmap, y)[x] = (uint16_t)(pixel << 8 | pixel >> 8);
}

inline int bitmapfilter_r5(uint16_t p) { return p >> 11; }
inline int bitmapfilter_g6(uint16_t p) { return (p >> 5) & 63; }
inline int bitmapfilter_b5(uint16_t p) { return p & 31; }
inline uint16_t bitmapfilter_rgb565(int r, int g, int b) { return (uint16_t)(r << 11 | g << 5 | b); }

inline int bitmapfilter_luma(uint16_t p) {
    int r5 = bitmapfilter_r5(p), g6 = bitmapfilter_g6(p), b5 = bitmapfilter_b5(p);
    int r8 = (r5 << 3) | (r5 >> 2), g8 = (g6 << 2) | (g6 >> 4), b8 = (b5 << 3) | (b5 >> 2);
    return (r8 * 38 + g8 * 75 + b8 * 15) >> 7;
}

// A pixel is filtered when there is no mask or the mask holds 0 there
// (positions outside the mask read 0).
inline bool bitmapfilter_protected(displayio_bitmap_t *mask, int x, int y) {
    return mask != nullptr && common_hal_displayio_bitmap_get_pixel(mask, (int16_t)x, (int16_t)y) != 0;
}

// Replaces every unprotected pixel p by map(p), row by row.
template <class F>
void bitmapfilter_map_pixels(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, F map) {
    for (int y = 0; y < bitmap->height; y++) {
        for (int x = 0; x < bitmap->width; x++) {
            if (!bitmapfilter_protected(mask, x, y)) {
                bitmapfilter_put(bitmap, x, y, map(bitmapfilter_get(bitmap, x, y)));
            }
        }
    }
}

// ValueError "unsupported bitmap depth" unless 16 bits; then RuntimeError
// "Read-only" for a read-only bitmap, and the whole bitmap marked dirty so a
// shown bitmap is redrawn.  Called before any pixel changes.
void bitmapfilter_prepare(displayio_bitmap_t *bitmap);

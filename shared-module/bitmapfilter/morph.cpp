// Convolution with a square kernel, scale and offset, and an optional
// threshold against the unfiltered luma.  Filtered rows wait in a ring of
// k + 1 rows until no later sum reads the rows they replace.
#include <cmath>

#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/bitmapfilter/__init__.h"
#include "shared-module/bitmapfilter/pixel.h"
#include "supervisor/port.h"

// The ring's storage on the port heap, kept between calls; it never shrinks.
static void *scratchpad;
// Bytes in the block, or 0 when there is none. A failed allocation also records 0, so the next
// call tries again.
static size_t scratchpad_size;

static void *scratchpad_alloc(size_t size) {
    // Size 0 gives the storage back, which also happens when the bitmap has no width.
    if (size == 0) {
        port_free(scratchpad);
        scratchpad = nullptr;
        scratchpad_size = 0;
        return nullptr;
    }
    if (size > scratchpad_size) {
        // The rows are scratch, so growing frees the old block first and
        // keeps nothing of it.
        port_free(scratchpad);
        scratchpad = port_malloc(size, false);
        scratchpad_size = scratchpad == nullptr ? 0 : size;
    }
    if (scratchpad == nullptr) {
        ql_raise_msg_varg(&ql_type_MemoryError, QL_MSG(memory_allocation_failed_allocating), (unsigned long)size);
    }
    return scratchpad;
}

// Positions outside the image repeat its border pixel: with a limit of 640, -2 becomes 0 and 641
// becomes 639.
static int clamp_index(int value, int limit) {
    return value < 0 ? 0 : value >= limit ? limit - 1 : value;
}

void shared_module_bitmapfilter_morph(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, int ksize,
                                      const int32_t *krn, float m, float b, bool threshold, int32_t offset,
                                      bool invert) {
    int32_t m_int = (int32_t)roundf(65536.0f * m);
    // An offset b of 0.25 adds 15.75 to red and blue, and 31.5 to green, which takes it twice.
    int32_t b_int = (int32_t)roundf(4128768.0f * b);
    if (bitmap->bits_per_value != 16) {
        ql_raise_ValueError(QL_MSG(unsupported_bitmap_depth));
    }
    int width = bitmap->width;
    int height = bitmap->height;
    int ring_rows = ksize + 1;
    size_t ring_stride = (size_t)(width + 1) / 2 * 2;  // in pixels: whole words per row
    uint16_t *ring = static_cast<uint16_t *>(scratchpad_alloc((size_t)ring_rows * ring_stride * 2));
    // Comes after the allocation, so running out of memory leaves the bitmap unmarked and
    // unchanged.
    bitmapfilter_prepare(bitmap);

    auto flush = [&](int y) {
        const uint16_t *from = ring + (size_t)(y % ring_rows) * ring_stride;
        for (int x = 0; x < width; x++) {
            bitmapfilter_put(bitmap, x, y, from[x]);
        }
    };
    for (int y = 0; y < height; y++) {
        uint16_t *out = ring + (size_t)(y % ring_rows) * ring_stride;
        // Only pixels whose kernel reaches past a border pay for clamping.
        bool edge_row = y < ksize || y >= height - ksize;
        for (int x = 0; x < width; x++) {
            uint16_t before = bitmapfilter_get(bitmap, x, y);
            if (bitmapfilter_protected(mask, x, y)) {
                out[x] = before;
                continue;
            }
            bool clamp = edge_row || x < ksize || x >= width - ksize;
            int32_t acc_r = 0, acc_g = 0, acc_b = 0;
            // The kernel is stored row by row with (2 * ksize + 1) squared weights; for ksize 1
            // that is 9, with the centre at index 4.
            int index = 0;
            for (int j = -ksize; j <= ksize; j++) {
                for (int i = -ksize; i <= ksize; i++, index++) {
                    int sx = x + i, sy = y + j;
                    if (clamp) {
                        sx = clamp_index(sx, width);
                        sy = clamp_index(sy, height);
                    }
                    uint16_t p = bitmapfilter_get(bitmap, sx, sy);
                    acc_r += krn[index] * bitmapfilter_r5(p);
                    acc_g += krn[index] * bitmapfilter_g6(p);
                    acc_b += krn[index] * bitmapfilter_b5(p);
                }
            }
            // With nine weights of 1 and m = 1/9, m_int is 7282. A flat red of 31 sums to 279, and
            // 279 * 7282 >> 16 gives 31 again. The product is taken in 64 bits.
            int64_t r = ((int64_t)acc_r * m_int + b_int) >> 16;
            int64_t g = ((int64_t)acc_g * m_int + 2 * (int64_t)b_int) >> 16;
            int64_t bl = ((int64_t)acc_b * m_int + b_int) >> 16;
            r = r < 0 ? 0 : r > 31 ? 31 : r;
            g = g < 0 ? 0 : g > 63 ? 63 : g;
            bl = bl < 0 ? 0 : bl > 31 ? 31 : bl;
            uint16_t pixel = bitmapfilter_rgb565((int)r, (int)g, (int)bl);
            if (threshold) {
                // A filtered luma of 100 with offset 5 against an original 110 compares 95 < 110,
                // so the pixel turns white, or black with invert.
                bool darker = bitmapfilter_luma(pixel) - offset < bitmapfilter_luma(before);
                pixel = darker != invert ? 0xFFFF : 0;
            }
            out[x] = pixel;
        }
        // Later rows read no higher than y + 1 - ksize, so row y - ksize may now be overwritten.
        // Its ring slot is the one row y + 1 takes: for ksize 1, row 6 reuses the slot of row 4.
        if (y >= ksize) {
            flush(y - ksize);
        }
    }
    // The last ksize rows are still in the ring: with height 10 and ksize 2, rows 8 and 9. A
    // bitmap no taller than ksize is written entirely here.
    for (int y = height - ksize > 0 ? height - ksize : 0; y < height; y++) {
        flush(y);
    }
}

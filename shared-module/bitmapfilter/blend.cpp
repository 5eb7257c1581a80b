// Two images combined channel by channel through a 64 x 64 table of 6-bit
// results, and the table built from a Python function of two values.
#include <cmath>
#include <initializer_list>

#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/bitmapfilter/__init__.h"
#include "shared-module/bitmapfilter/pixel.h"

// Blends two images through a table filled in advance, so that the Python function runs 4096 times
// in all and not for every pixel. The first image's value picks the row of 64 entries and the
// second's the column, for all three channels.
void shared_module_bitmapfilter_blend_precompute(ql_obj_t lookup, uint8_t *table) {
    const float step = 0.015873017f;  // 1/63 in single precision
    for (int i = 0; i < 64; i++) {
        for (int j = 0; j < 64; j++) {
            ql_obj_t result =
                ql_call_function_2(lookup, ql_obj_new_float((float)i * step), ql_obj_new_float((float)j * step));
            float res = (float)ql_obj_get_float(result);
            // Results are clamped to 0..1 and rounded: 0.5 becomes 31.5 and is stored as 32.
            table[i * 64 + j] = res < 0.0f ? 0 : res > 1.0f ? 63 : (uint8_t)(int)roundf(63.0f * res);
        }
    }
}

// Doubles a 5-bit value and repeats its lowest bit, so 31 reaches 63 and 16 becomes 32.
static int widen5(int v) {
    return (v << 1) | (v & 1);
}

void shared_module_bitmapfilter_blend(displayio_bitmap_t *dest, displayio_bitmap_t *src1, displayio_bitmap_t *src2,
                                      displayio_bitmap_t *mask, const uint8_t *table) {
    for (displayio_bitmap_t *source : {src1, src2}) {
        if (dest->width != source->width || dest->height != source->height ||
            dest->bits_per_value != source->bits_per_value) {
            ql_raise_ValueError(QL_MSG(bitmap_size_and_depth_must_match));
        }
    }
    bitmapfilter_prepare(dest);
    for (int y = 0; y < dest->height; y++) {
        for (int x = 0; x < dest->width; x++) {
            uint16_t p1 = bitmapfilter_get(src1, x, y);
            // A protected pixel takes the first source's value; it does not keep what dest held.
            if (bitmapfilter_protected(mask, x, y)) {
                bitmapfilter_put(dest, x, y, p1);
                continue;
            }
            uint16_t p2 = bitmapfilter_get(src2, x, y);
            // Red 31 over red 0 reads entry 63 * 64 + 0 = 4032; the shift brings the 6-bit result
            // back to 5 bits.
            int r = table[widen5(bitmapfilter_r5(p1)) * 64 + widen5(bitmapfilter_r5(p2))] >> 1;
            int g = table[bitmapfilter_g6(p1) * 64 + bitmapfilter_g6(p2)];
            int b = table[widen5(bitmapfilter_b5(p1)) * 64 + widen5(bitmapfilter_b5(p2))] >> 1;
            bitmapfilter_put(dest, x, y, bitmapfilter_rgb565(r, g, b));
        }
    }
}

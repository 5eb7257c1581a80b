// bitmapfilter: filters applied in place to 16-bit bitmaps of RGB565
// colours stored most significant byte first.  A nonzero mask value
// protects its pixel.  Every filter refuses a read-only bitmap and marks the
// whole bitmap dirty before it changes anything.
#pragma once
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Palette.h"

// The new 5-bit red, 6-bit green and 5-bit blue for each old value.
struct bitmapfilter_lookup_table_t {
    uint8_t r[32];
    uint8_t g[64];
    uint8_t b[32];
};


// krn holds (2 ksize + 1)^2 weights, row by row.
void shared_module_bitmapfilter_morph(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, int ksize,
                                      const int32_t *krn, float m, float b, bool threshold, int32_t offset,
                                      bool invert);
// Twelve weights: three rows of (from red, from green, from blue, offset).
void shared_module_bitmapfilter_mix(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const float weights[12]);
void shared_module_bitmapfilter_solarize(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, float threshold);
void shared_module_bitmapfilter_lookup(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                       const bitmapfilter_lookup_table_t *table);
// colors: 256 palette entries, indexed by luma.
void shared_module_bitmapfilter_false_color(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                            const _displayio_color_t *colors);
// Calls lookup(a, b) 4096 times into table, row by row.
void shared_module_bitmapfilter_blend_precompute(ql_obj_t lookup, uint8_t *table);
void shared_module_bitmapfilter_blend(displayio_bitmap_t *dest, displayio_bitmap_t *src1, displayio_bitmap_t *src2,
                                      displayio_bitmap_t *mask, const uint8_t *table);

// Tone filters that map each pixel alone: solarize (brightness above a
// threshold inverted, hue kept), lookup (a curve per channel) and
// false_color (a palette colour by luma).
#include <cmath>

#include "shared-bindings/bitmapfilter/__init__.h"
#include "shared-module/bitmapfilter/pixel.h"

static int clamp255(int value) {
    value = value > 255 ? 255 : value;
    return value < 0 ? 0 : value;
}

static uint16_t yuv_to_rgb(uint8_t y, int8_t u, int8_t v) {
    int r = clamp255(y + ((v * 91881) >> 16));
    int b = clamp255(y + ((u * 116130) >> 16));
    int g = clamp255(y - ((u * 22554 + v * 46802) >> 16));
    return (uint16_t)(((r << 8) & 0xF800) | ((g << 3) & 0x07E0) | (b >> 3));
}

void shared_module_bitmapfilter_solarize(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, float threshold) {
    int t = (int)roundf(256.0f * threshold);
    bitmapfilter_prepare(bitmap);
    bitmapfilter_map_pixels(bitmap, mask, [t](uint16_t p) {
        int luma = bitmapfilter_luma(p);
        if (luma <= t) {
            return p;
        }
        int r5 = bitmapfilter_r5(p), g6 = bitmapfilter_g6(p), b5 = bitmapfilter_b5(p);
        int r8 = (r5 << 3) | (r5 >> 2), g8 = (g6 << 2) | (g6 >> 4), b8 = (b5 << 3) | (b5 >> 2);
        int u = (b8 * 64 - g8 * 43 - r8 * 21) >> 7;
        int v = (r8 * 64 - g8 * 54 - b8 * 10) >> 7;
        return yuv_to_rgb((uint8_t)clamp255(2 * t - luma), (int8_t)u, (int8_t)v);
    });
}

// The binding clamps every table entry to its channel's range, so the
// fields cannot spill into each other.
void shared_module_bitmapfilter_lookup(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                       const bitmapfilter_lookup_table_t *table) {
    bitmapfilter_prepare(bitmap);
    bitmapfilter_map_pixels(bitmap, mask, [table](uint16_t p) {
        return (uint16_t)((table->r[bitmapfilter_r5(p)] << 11) | (table->g[bitmapfilter_g6(p)] << 5) |
                          table->b[bitmapfilter_b5(p)]);
    });
}

void shared_module_bitmapfilter_false_color(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                            const _displayio_color_t *colors) {
    uint16_t table[256];
    for (int i = 0; i < 256; i++) {
        uint32_t q = colors[i].rgb888;
        table[i] = (uint16_t)(((q >> 19) << 11) | (((q >> 10) & 0x3F) << 5) | ((q >> 3) & 0x1F));
    }
    bitmapfilter_prepare(bitmap);
    bitmapfilter_map_pixels(bitmap, mask, [&table](uint16_t p) { return table[bitmapfilter_luma(p)]; });
}

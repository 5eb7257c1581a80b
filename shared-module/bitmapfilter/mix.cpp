// Channel mixing: each output channel a weighted sum of the three input
// channels plus an offset, with the weights pre-scaled to 16-bit fixed point
// at the ranges of the channels they join.
#include <cmath>

#include "shared-bindings/bitmapfilter/__init__.h"
#include "shared-module/bitmapfilter/pixel.h"

// The scale of each weight: a channel into itself or red and blue into each
// other 65536; green into the 5-bit channels 32768; the 5-bit channels into
// green 131072; the offsets just under the target channel's full range.
static const float weight_scales[12] = {65536.0f,  32768.0f, 65536.0f,  2031585.0f, 131072.0f, 65536.0f,
                                        131072.0f, 4128705.0f, 65536.0f, 32768.0f,   65536.0f,  2031585.0f};

void shared_module_bitmapfilter_mix(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const float weights[12]) {
    int32_t wt[12];
    for (int i = 0; i < 12; i++) {
        wt[i] = (int32_t)roundf(weight_scales[i] * weights[i]);
    }
    bitmapfilter_prepare(bitmap);
    bitmapfilter_map_pixels(bitmap, mask, [&wt](uint16_t p) {
        int64_t r5 = bitmapfilter_r5(p), g6 = bitmapfilter_g6(p), b5 = bitmapfilter_b5(p);
        int64_t red = r5 * wt[0] + g6 * wt[1] + b5 * wt[2] + wt[3];
        int64_t green = r5 * wt[4] + g6 * wt[5] + b5 * wt[6] + wt[7];
        int64_t blue = r5 * wt[8] + g6 * wt[9] + b5 * wt[10] + wt[11];
        int r = red < 0 ? 0 : red >= 0x200000 ? 31 : (int)(red >> 16);
        int g = green < 0 ? 0 : green > 0x3FFFFF ? 63 : (int)(green >> 16);
        int b = blue < 0 ? 0 : blue >= 0x200000 ? 31 : (int)(blue >> 16);
        return bitmapfilter_rgb565(r, g, b);
    });
}

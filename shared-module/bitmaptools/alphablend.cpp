// Alpha blending of two equally sized bitmaps into a third, per-source
// alpha factors scaled to 1/256, an optional 8-bit mask scaling source 2,
// and the Normal or Screen mode, for L8 and the RGB565 family.
#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"

// Combines two bitmaps pixel by pixel into a destination. common_hal_bitmaptools_alphablend turns
// the factors into 1/256 units, walks the destination's rows, and decides per pixel which sources
// take part and how strongly the mask weakens source 2. It hands the pair to blend_l8 or
// blend_rgb565, with swap16 bringing byte-swapped words into native order before the blend and
// back after it. The destination's width and height bound every access, so both sources and the
// mask must be at least that large.
static uint16_t swap16(uint16_t word) {
    return (uint16_t)(word << 8 | word >> 8);
}

// One L8 pixel of both sources at factors f1 and f2.
static uint32_t blend_l8(int32_t s1, int32_t s2, int32_t f1, int32_t f2, bool use1, bool use2,
                         bitmaptools_blendmode_t mode, int32_t current) {
    int32_t value;
    if (use1 && use2) {
        int32_t sda = s1 * f1;
        int32_t sca = s2 * f2;
        int32_t blend;
        if (mode == BITMAPTOOLS_BLENDMODE_SCREEN) {
            // Each product can reach 255 * 256 = 65280, so their product needs 64 bits before the
            // division brings it back to scale.
            blend = sca + sda - (int32_t)((int64_t)sca * sda / 65536);
        } else {
            // Source 2 lies over source 1. With s1 100 at 256 and s2 200 at 128, this is 25600 +
            // 25600 * 128 / 256 = 38400; the denominator is 256, giving 150.
            blend = sca + sda * (256 - f2) / 256;
        }
        // The joint alpha of both layers; dividing by it undoes the weighting in the products. It
        // is 0 when both factors are 0, and the pixel then becomes 0.
        int32_t denom = f1 + f2 - f1 * f2 / 256;
        value = denom > 0 ? blend / denom : 0;
    } else if (use1) {
        // A lone source is not divided by its alpha, so it darkens: 200 at 128 gives 100.
        value = s1 * f1 / 256;
    } else if (use2) {
        value = s2 * f2 / 256;
    } else {
        value = current;
    }
    return (uint32_t)(value < 0 ? 0 : value > 255 ? 255 : value);
}

// One RGB565 pixel; false leaves the destination as it is.
static bool blend_rgb565(uint16_t p1, uint16_t p2, int32_t f1, int32_t f2, bool use1, bool use2,
                         bitmaptools_blendmode_t mode, uint16_t *out) {
    if (use1 && use2) {
        int32_t denom = f1 + f2 - f1 * f2 / 256;
        if (denom <= 0) {
            return false;
        }
        // Each channel is moved to the top of an 8-bit value with its low bits left zero, so full
        // red is 248 and full green 252.
        const int32_t k1[3] = {(p1 >> 8) & 0xF8, (p1 >> 3) & 0xFC, (p1 << 3) & 0xF8};
        const int32_t k2[3] = {(p2 >> 8) & 0xF8, (p2 >> 3) & 0xFC, (p2 << 3) & 0xF8};
        int32_t channel[3];
        for (int c = 0; c < 3; c++) {
            int32_t dca = k1[c] * f1;
            int32_t sca = k2[c] * f2;
            int32_t blend;
            if (mode == BITMAPTOOLS_BLENDMODE_SCREEN) {
                blend = dca + sca - (int32_t)((int64_t)dca * sca / 65536);
            } else {
                blend = sca + dca * (256 - f2) / 256;
            }
            channel[c] = blend / denom;
        }
        *out = (uint16_t)(((channel[0] << 8) & 0xF800) | ((channel[1] << 3) & 0x07E0) | ((channel[2] >> 3) & 0x001F));
        return true;
    }
    if (!use1 && !use2) {
        return false;
    }
    // A lone source is scaled with each field in place, and the masks drop the fraction that
    // slides into the field below. Red 31 at 128 turns 0xF800 into 0x7C00, masked to 0x7800, which
    // is red 15.
    uint32_t p = use1 ? p1 : p2;
    int32_t f = use1 ? f1 : f2;
    *out = (uint16_t)((((p & 0xF800) * f / 256) & 0xF800) | (((p & 0x07E0) * f / 256) & 0x07E0) |
                      (((p & 0x001F) * f / 256) & 0x001F));
    return true;
}

void common_hal_bitmaptools_alphablend(displayio_bitmap_t *dest, displayio_bitmap_t *source1,
                                       displayio_bitmap_t *source2, displayio_colorspace_t colorspace, float factor1,
                                       float factor2, bitmaptools_blendmode_t blendmode, uint32_t skip_source1_index,
                                       bool skip_source1_index_none, uint32_t skip_source2_index,
                                       bool skip_source2_index_none, displayio_bitmap_t *mask) {
    displayio_area_t whole = {0, 0, (int16_t)dest->width, (int16_t)dest->height, nullptr};
    displayio_bitmap_set_dirty_area(dest, &whole);

    int32_t if1 = (int32_t)(factor1 * 256);
    int32_t if2 = (int32_t)(factor2 * 256);
    bool swapped = (colorspace & ~4) == 3;
    for (int y = 0; y < dest->height; y++) {
        uint8_t *dest_row = reinterpret_cast<uint8_t *>(dest->data.get() + (size_t)y * dest->stride);
        const uint8_t *row1 = reinterpret_cast<const uint8_t *>(source1->data.get() + (size_t)y * source1->stride);
        const uint8_t *row2 = reinterpret_cast<const uint8_t *>(source2->data.get() + (size_t)y * source2->stride);
        const uint8_t *mask_row =
            mask == nullptr ? nullptr : reinterpret_cast<const uint8_t *>(mask->data.get() + (size_t)y * mask->stride);
        for (int x = 0; x < dest->width; x++) {
            int32_t f1 = if1;
            int32_t f2 = if2;
            bool mask_off = false;
            if (mask_row != nullptr) {
                int32_t m = mask_row[x];
                // Rounded to the nearest step: mask 255 keeps factor 256 whole, and mask 128 makes
                // it 129.
                f2 = (m * if2 + 127) / 255;
                // A zero mask removes source 2 instead of blending it at 0, which sends source 1
                // down the lone path. At f1 128, an s1 of 200 then gives 100, where a blend with
                // f2 0 would give 200.
                mask_off = m == 0;
            }
            if (colorspace == DISPLAYIO_COLORSPACE_L8) {
                uint8_t s1 = row1[x];
                uint8_t s2 = row2[x];
                bool use1 = skip_source1_index_none || s1 != (uint8_t)skip_source1_index;
                bool use2 = !mask_off && (skip_source2_index_none || s2 != (uint8_t)skip_source2_index);
                dest_row[x] = (uint8_t)blend_l8(s1, s2, f1, f2, use1, use2, blendmode, dest_row[x]);
            } else {
                uint16_t *dest_words = reinterpret_cast<uint16_t *>(dest_row);
                uint16_t p1 = reinterpret_cast<const uint16_t *>(row1)[x];
                uint16_t p2 = reinterpret_cast<const uint16_t *>(row2)[x];
                if (swapped) {
                    p1 = swap16(p1);
                    p2 = swap16(p2);
                }
                // Compared after the swap, so the skip values are in native byte order.
                bool use1 = skip_source1_index_none || p1 != skip_source1_index;
                bool use2 = !mask_off && (skip_source2_index_none || p2 != skip_source2_index);
                uint16_t result;
                if (blend_rgb565(p1, p2, f1, f2, use1, use2, blendmode, &result)) {
                    dest_words[x] = swapped ? swap16(result) : result;
                }
            }
        }
    }
}

// Rotozoom: copies a clipped region of one bitmap into another, rotated
// about a pivot and scaled, by walking the destination's bounding box and
// stepping the source position by additions in single precision.
#include <cmath>

#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"

// Maps a rotated and scaled source onto a destination so that source point (px, py) lands on (ox,
// oy). The four source corners are carried forward to find the destination box, which is clipped
// and marked dirty; each pixel in it is then traced back to a source position, so enlarging leaves
// no holes. Both clip rectangles exclude their second corner. The scale is a divisor and must not
// be zero.
void common_hal_bitmaptools_rotozoom(displayio_bitmap_t *self, int16_t ox, int16_t oy, int16_t dest_clip0_x,
                                     int16_t dest_clip0_y, int16_t dest_clip1_x, int16_t dest_clip1_y,
                                     displayio_bitmap_t *source, int16_t px, int16_t py, int16_t source_clip0_x,
                                     int16_t source_clip0_y, int16_t source_clip1_x, int16_t source_clip1_y,
                                     float angle, float scale, uint32_t skip_index, bool skip_index_none) {
    float sin_angle, cos_angle;
    sincosf(angle, &sin_angle, &cos_angle);

    // The destination box of the four source corners, inside the clip.
    int16_t minx = dest_clip1_x, maxx = dest_clip0_x, miny = dest_clip1_y, maxy = dest_clip0_y;
    // These are the corners of the whole source, not of its clip, so the box may be larger than
    // needed; the test per pixel rejects the surplus.
    const int16_t corners[4][2] = {{0, 0},
                                   {(int16_t)source->width, 0},
                                   {(int16_t)source->width, (int16_t)source->height},
                                   {0, (int16_t)source->height}};
    for (const auto &corner : corners) {
        float dx = (float)(corner[0] - px);
        float dy = (float)(corner[1] - py);
        float landed_x = (float)ox + scale * (dx * cos_angle - dy * sin_angle);
        float landed_y = (float)oy + scale * (dx * sin_angle + dy * cos_angle);
        if (landed_x < (float)minx) {
            minx = (int16_t)(int)landed_x;
        }
        if (landed_x > (float)maxx) {
            maxx = (int16_t)(int)landed_x;
        }
        if (landed_y < (float)miny) {
            miny = (int16_t)(int)landed_y;
        }
        if (landed_y > (float)maxy) {
            maxy = (int16_t)(int)landed_y;
        }
    }
    minx = minx > dest_clip0_x ? minx : dest_clip0_x;
    // maxx and maxy are inclusive while the clip's end is not, hence the - 1.
    if (maxx >= dest_clip1_x) {
        maxx = (int16_t)(dest_clip1_x - 1);
    }
    miny = miny > dest_clip0_y ? miny : dest_clip0_y;
    if (maxy >= dest_clip1_y) {
        maxy = (int16_t)(dest_clip1_y - 1);
    }

    displayio_area_t dirty = {minx, miny, (int16_t)(maxx + 1), (int16_t)(maxy + 1), nullptr};
    if (minx > maxx || miny > maxy) {
        dirty = {0, 0, 0, 0, nullptr};
    }
    displayio_bitmap_set_dirty_area(self, &dirty);

    // The source position of a destination pixel, stepped by the inverse
    // rotation and scale.
    float dc = cos_angle / scale;
    // One pixel right moves the source by (dc, -ds), one pixel down by (ds, dc).
    float ds = sin_angle / scale;
    // Chosen so that (ox, oy) maps back to (px, py). With angle 0, scale 2, px 2, ox 10 and minx
    // 6, u starts at 2 - 5 + 3 = 0 and grows by 0.5 per pixel.
    float row_u = (float)px - ((float)ox * dc + (float)oy * ds) + (float)miny * ds;
    float row_v = (float)py - ((float)ox * -ds + (float)oy * dc) + (float)miny * dc;
    float clip0_u = (float)source_clip0_x, clip1_u = (float)source_clip1_x;
    float clip0_v = (float)source_clip0_y, clip1_v = (float)source_clip1_y;
    for (int32_t y = miny; y <= maxy; y++) {
        // Restarting from the row's origin keeps the rounding of the steps along x from carrying
        // into the next row.
        float u = row_u + (float)minx * dc;
        float v = row_v + (float)minx * -ds;
        for (int32_t x = minx; x <= maxx; x++) {
            // Tested before truncation, because -0.5 would otherwise truncate to column 0 and be
            // copied.
            if (u >= clip0_u && u < clip1_u && v >= clip0_v && v < clip1_v) {
                uint32_t value =
                    common_hal_displayio_bitmap_get_pixel(source, (int16_t)(int)u, (int16_t)(int)v);
                if (skip_index_none || value != skip_index) {
                    displayio_bitmap_write_pixel(self, (int16_t)x, (int16_t)y, value);
                }
            }
            u += dc;
            v -= ds;
        }
        row_u += ds;
        row_v += dc;
    }
}

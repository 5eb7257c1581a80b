// Drawing into a bitmap: filled rectangles, lines, polygon outlines, circle
// outlines and colour replacement, through row runs where they run along a
// row and the single-pixel store elsewhere, each marking what it changed.
#include <cstdlib>

#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-module/bitmaptools/draw.h"
#include "shared-module/bitmaptools/span.h"

// Draws shapes into a bitmap and reports the touched box for redraw. The common_hal functions pair
// a rasteriser with the dirty marking, since bitmaptools_draw_line and bitmaptools_draw_circle
// mark nothing themselves; this lets the polygon draw many edges and mark once. Areas exclude
// their right and lower edges, hence the + 1 on the largest coordinates. Region, line and circle
// mark before they draw, so the read-only check in the marking comes ahead of the first store,
// while polygon and colour replacement learn their box as they go and mark last.
static void mark_dirty(displayio_bitmap_t *bitmap, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    displayio_area_t area = {x1, y1, x2, y2, nullptr};
    displayio_area_t whole = {0, 0, (int16_t)bitmap->width, (int16_t)bitmap->height, nullptr};
    if (displayio_area_compute_overlap(&area, &whole, &area)) {
        displayio_bitmap_set_dirty_area(bitmap, &area);
    } else {
        // Nothing of the area is on the bitmap: still the read-only check.
        area = {0, 0, 0, 0, nullptr};
        displayio_bitmap_set_dirty_area(bitmap, &area);
    }
}

void common_hal_bitmaptools_fill_region(displayio_bitmap_t *destination, int16_t x1, int16_t y1, int16_t x2,
                                        int16_t y2, uint32_t value) {
    displayio_area_t area = {x1, y1, x2, y2, nullptr};
    displayio_area_canon(&area);
    displayio_area_t whole = {0, 0, (int16_t)destination->width, (int16_t)destination->height, nullptr};
    displayio_area_t overlap = {0, 0, 0, 0, nullptr};
    displayio_area_compute_overlap(&area, &whole, &overlap);
    // With nothing to fill, the zero area still goes through the marking and its read-only check,
    // and bitmaptools_fill_rect returns at once because y1 equals y2.
    if (displayio_area_empty(&overlap) || overlap.x2 < overlap.x1 || overlap.y2 < overlap.y1) {
        overlap = {0, 0, 0, 0, nullptr};
    }
    displayio_bitmap_set_dirty_area(destination, &overlap);
    bitmaptools_fill_rect(destination, overlap.x1, overlap.x2, overlap.y1, overlap.y2, value);
}

void bitmaptools_draw_line(displayio_bitmap_t *destination, int16_t x0, int16_t y0, int16_t x1, int16_t y1,
                           uint32_t value) {
    int16_t height = (int16_t)destination->height;
    if (x0 == x1) {
        int16_t from = y0 < y1 ? y0 : y1;
        int16_t to = y0 < y1 ? y1 : y0;
        // Clamping to the bitmap's rows keeps a far endpoint from costing thousands of steps. It
        // also keeps the last row below INT16_MAX, so the 16-bit counter can pass it and end the
        // loop.
        from = from < 0 ? 0 : from;
        to = to > height - 1 ? (int16_t)(height - 1) : to;
        for (int16_t y = from; y <= to; y++) {
            displayio_bitmap_write_pixel(destination, x0, y, value);
        }
        return;
    }
    if (y0 == y1) {
        int16_t from = x0 < x1 ? x0 : x1;
        int16_t to = x0 < x1 ? x1 : x0;
        // The span's end is exclusive. The sum is an int, so an endpoint at 32767 does not wrap,
        // and the span clips itself to the row.
        bitmaptools_fill_span(destination, from, to + 1, y0, value);
        return;
    }
    // Bresenham along the major axis; an exact diagonal runs along x.
    bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    int16_t major0 = steep ? y0 : x0, minor0 = steep ? x0 : y0;
    int16_t major1 = steep ? y1 : x1, minor1 = steep ? x1 : y1;
    // Walking always toward larger major values lets the loop count up, and makes a line cover the
    // same pixels whichever endpoint is given first.
    if (major0 > major1) {
        int16_t swap = major0;
        major0 = major1;
        major1 = swap;
        swap = minor0;
        minor0 = minor1;
        minor1 = swap;
    }
    int16_t dmajor = (int16_t)(major1 - major0);
    int16_t dminor = (int16_t)std::abs(minor1 - minor0);
    int16_t step = minor1 > minor0 ? 1 : -1;
    // Starting at half the major length centres the minor steps. From (0, 0) to (5, 2), err starts
    // at 2 and the rows for x 0 to 5 come out as 0, 0, 1, 1, 2, 2.
    float err = (float)(dmajor / 2);
    int16_t minor = minor0;
    for (int16_t major = major0; major <= major1; major++) {
        if (steep) {
            displayio_bitmap_write_pixel(destination, minor, major, value);
        } else {
            displayio_bitmap_write_pixel(destination, major, minor, value);
        }
        // The error is updated after the store, so the first pixel is exactly the starting
        // endpoint.
        err -= dminor;
        if (err < 0) {
            minor = (int16_t)(minor + step);
            err += dmajor;
        }
        // Stops before the increment would wrap to -32768, which would keep the loop condition
        // true for ever.
        if (major == INT16_MAX) {
            break;
        }
    }
}

void common_hal_bitmaptools_draw_line(displayio_bitmap_t *destination, int16_t x0, int16_t y0, int16_t x1,
                                      int16_t y1, uint32_t value) {
    mark_dirty(destination, x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, (int16_t)((x0 > x1 ? x0 : x1) + 1),
               (int16_t)((y0 > y1 ? y0 : y1) + 1));
    bitmaptools_draw_line(destination, x0, y0, x1, y1, value);
}

// Element i of a coordinate array of 1, 2 or 4-byte signed integers.
static int32_t ith(const void *data, size_t i, int element_size) {
    if (element_size == 2) {
        return static_cast<const int16_t *>(data)[i];
    }
    if (element_size == 4) {
        return static_cast<const int32_t *>(data)[i];
    }
    return static_cast<const int8_t *>(data)[i];
}

void common_hal_bitmaptools_draw_polygon(displayio_bitmap_t *destination, const void *xs, const void *ys,
                                         size_t points_len, int point_size, uint32_t value, bool close) {
    if (points_len == 0) {
        return;  // no first point to start from
    }
    int16_t x0 = (int16_t)ith(xs, 0, point_size);
    int16_t y0 = (int16_t)ith(ys, 0, point_size);
    int16_t xmin = x0, xmax = x0, ymin = y0, ymax = y0;
    int16_t px = x0, py = y0;
    for (size_t i = 1; i < points_len; i++) {
        int16_t x = (int16_t)ith(xs, i, point_size);
        int16_t y = (int16_t)ith(ys, i, point_size);
        bitmaptools_draw_line(destination, px, py, x, y, value);
        xmin = x < xmin ? x : xmin;
        xmax = x > xmax ? x : xmax;
        ymin = y < ymin ? y : ymin;
        ymax = y > ymax ? y : ymax;
        px = x;
        py = y;
    }
    // A single point has no edges, so it is drawn only here, as a line from the point to itself
    // that stores one pixel.
    if (close) {
        bitmaptools_draw_line(destination, px, py, x0, y0, value);
    }
    // The closing edge joins two points already inside the box, so it needs no widening of its
    // own.
    mark_dirty(destination, xmin, ymin, (int16_t)(xmax + 1), (int16_t)(ymax + 1));
}

void bitmaptools_draw_circle(displayio_bitmap_t *destination, int16_t x, int16_t y, int16_t radius,
                             uint32_t value) {
    // A centre off the bitmap is moved to its edge; the width itself is allowed, one past the last
    // column.
    x = x < 0 ? 0 : (x > destination->width ? (int16_t)destination->width : x);
    y = y < 0 ? 0 : (y > destination->height ? (int16_t)destination->height : y);
    // The sign of d decides whether the next step also moves inward. For radius 3, d starts at -3
    // and the offsets (a, b) run (0, 3), (1, 3), (2, 2), after which a exceeds b. A negative
    // radius never enters the loop.
    int16_t d = (int16_t)(3 - 2 * radius);
    int16_t a = 0;
    int16_t b = radius;
    while (a <= b) {
        // One eighth of the circle is computed and mirrored into the other seven. Where a is 0 or
        // equals b some points coincide, and the same value is simply stored again.
        const int16_t points[8][2] = {{(int16_t)(x + a), (int16_t)(y + b)}, {(int16_t)(x - a), (int16_t)(y - b)},
                                      {(int16_t)(x - a), (int16_t)(y + b)}, {(int16_t)(x + a), (int16_t)(y - b)},
                                      {(int16_t)(x + b), (int16_t)(y + a)}, {(int16_t)(x - b), (int16_t)(y + a)},
                                      {(int16_t)(x - b), (int16_t)(y - a)}, {(int16_t)(x + b), (int16_t)(y - a)}};
        for (const auto &point : points) {
            displayio_bitmap_write_pixel(destination, point[0], point[1], value);
        }
        if (d > 0) {
            // Uses a and b from before this step, so both must change only after d.
            d = (int16_t)(d + 4 * (a - b) + 10);
            b--;
        } else {
            d = (int16_t)(d + 4 * a + 6);
        }
        a++;
    }
}

void common_hal_bitmaptools_draw_circle(displayio_bitmap_t *destination, int16_t x, int16_t y, int16_t radius,
                                        uint32_t value) {
    mark_dirty(destination, (int16_t)(x - radius), (int16_t)(y - radius), (int16_t)(x + radius + 1),
               (int16_t)(y + radius + 1));
    bitmaptools_draw_circle(destination, x, y, radius, value);
}

// Marks the box of the pixels it changed, so a shown bitmap is redrawn; old
// equal to new changes nothing and marks nothing.
void common_hal_bitmaptools_replace_color(displayio_bitmap_t *destination, uint32_t old_color, uint32_t new_color) {
    int16_t width = (int16_t)destination->width;
    int16_t height = (int16_t)destination->height;
    displayio_area_t changed = {0, 0, 0, 0, nullptr};
    for (int16_t y = 0; y < height; y++) {
        for (int16_t x = 0; x < width; x++) {
            if (common_hal_displayio_bitmap_get_pixel(destination, x, y) == old_color) {
                // Each pixel is visited once, so a newly stored value is never tested again.
                displayio_bitmap_write_pixel(destination, x, y, new_color);
                displayio_area_t pixel = {x, y, (int16_t)(x + 1), (int16_t)(y + 1), nullptr};
                displayio_area_union(&changed, &pixel, &changed);
            }
        }
    }
    if (old_color != new_color && !displayio_area_empty(&changed)) {
        displayio_bitmap_set_dirty_area(destination, &changed);
    }
}

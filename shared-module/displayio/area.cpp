// Display areas: overlap, union, emptiness and the mirror/transpose mapping
// of an area inside an enclosing one, all in 16-bit arithmetic.
#include "shared-module/displayio/area.h"

#include <algorithm>

// Computes on rectangles whose second corner is exclusive, so widths are plain differences and
// areas that merely share an edge do not overlap. Every function works on its arguments alone and
// keeps no state between calls. Union relies on the emptiness test and the copy, and size on width
// and height.
void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst) {
    dst->x1 = src->x1;
    dst->y1 = src->y1;
    dst->x2 = src->x2;
    dst->y2 = src->y2;
}

void displayio_area_shift(displayio_area_t *area, int16_t dx, int16_t dy) {
    // The sum is made as an int and cut back to 16 bits, so 32767 shifted by 1 becomes -32768.
    area->x1 = (int16_t)(area->x1 + dx);
    area->x2 = (int16_t)(area->x2 + dx);
    area->y1 = (int16_t)(area->y1 + dy);
    area->y2 = (int16_t)(area->y2 + dy);
}

bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *overlap) {
    overlap->x1 = std::max(a->x1, b->x1);
    overlap->x2 = std::min(a->x2, b->x2);
    // Ranges 0 to 10 and 10 to 20 give x1 = 10 and x2 = 10, which is no overlap.
    if (overlap->x1 >= overlap->x2) {
        return false;
    }
    overlap->y1 = std::max(a->y1, b->y1);
    overlap->y2 = std::min(a->y2, b->y2);
    return overlap->y1 < overlap->y2;
}

bool displayio_area_empty(const displayio_area_t *area) {
    return area->x1 == area->x2 || area->y1 == area->y2;
}

void displayio_area_canon(displayio_area_t *area) {
    if (area->x1 > area->x2) {
        std::swap(area->x1, area->x2);
    }
    if (area->y1 > area->y2) {
        std::swap(area->y1, area->y2);
    }
}

void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *u) {
    // An empty area must not stretch the box: (0,0,0,0) joined with (10,10,20,20) would otherwise
    // reach back to the origin.
    if (displayio_area_empty(a)) {
        displayio_area_copy(b, u);
        return;
    }
    if (displayio_area_empty(b)) {
        displayio_area_copy(a, u);
        return;
    }
    u->x1 = std::min(a->x1, b->x1);
    u->y1 = std::min(a->y1, b->y1);
    u->x2 = std::max(a->x2, b->x2);
    u->y2 = std::max(a->y2, b->y2);
}

uint16_t displayio_area_width(const displayio_area_t *area) {
    // A reversed area wraps: x1 = 5 and x2 = 3 give 65534.
    return (uint16_t)(area->x2 - area->x1);
}

uint16_t displayio_area_height(const displayio_area_t *area) {
    return (uint16_t)(area->y2 - area->y1);
}

uint32_t displayio_area_size(const displayio_area_t *area) {
    // Widened before multiplying, so that even 65535 by 65535 fits.
    return (uint32_t)displayio_area_width(area) * displayio_area_height(area);
}

bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b) {
    return a->x1 == b->x1 && a->y1 == b->y1 && a->x2 == b->x2 && a->y2 == b->y2;
}

void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy, const displayio_area_t *area,
                                     const displayio_area_t *whole, displayio_area_t *transformed) {
    // Working on copies lets transformed be the same record as area. It must not be whole, which
    // the transpose still reads between its writes.
    int16_t x1 = area->x1, x2 = area->x2, y1 = area->y1, y2 = area->y2;
    if (mirror_x) {
        // The ends trade places to keep their order: inside 0 to 100, columns 10 to 30 become 70
        // to 90.
        x1 = (int16_t)(whole->x1 + whole->x2 - area->x2);
        x2 = (int16_t)(whole->x1 + whole->x2 - area->x1);
    }
    if (mirror_y) {
        y1 = (int16_t)(whole->y1 + whole->y2 - area->y2);
        y2 = (int16_t)(whole->y1 + whole->y2 - area->y1);
    }
    if (transpose_xy) {
        // The offset from one edge of whole is carried over to the other axis: with whole starting
        // at x 10 and y 20, a y1 of 25 becomes an x1 of 15.
        transformed->x1 = (int16_t)(y1 - whole->y1 + whole->x1);
        transformed->y1 = (int16_t)(x1 - whole->x1 + whole->y1);
        transformed->x2 = (int16_t)(y2 - whole->y1 + whole->x1);
        transformed->y2 = (int16_t)(x2 - whole->x1 + whole->y1);
    } else {
        transformed->x1 = x1;
        transformed->y1 = y1;
        transformed->x2 = x2;
        transformed->y2 = y2;
    }
}

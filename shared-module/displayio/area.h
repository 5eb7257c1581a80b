// Rectangles of display pixels and the transform from a layer's coordinates
// to the display's: what every stage of the display pipeline speaks in.
// Plain functions over caller-owned records; none allocates or raises.
#pragma once
#include <cstdint>

#include "py/ptr.h"

// Columns x1 to x2 - 1 and rows y1 to y2 - 1.  Canonical when x1 <= x2 and
// y1 <= y2; only displayio_area_canon makes it so.  `next` links the areas
// of a refresh list; the area operations never touch it, the list's owner
// does.  Coordinates are 16-bit and wrap.
struct _displayio_area_t {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
    ql_ptr<const _displayio_area_t> next;
};
typedef _displayio_area_t displayio_area_t;

// How a layer's pixels land on the display: origin, step per layer pixel
// (the sign is the direction, the size the accumulated scale), and the axis
// flags.  A scale of 0 (a cleared transform) means the layer is on no
// display.  width and height are not used by the pipeline.
struct displayio_buffer_transform_t {
    uint16_t x;
    uint16_t y;
    int8_t dx;
    int8_t dy;
    uint8_t scale;
    uint16_t width;
    uint16_t height;
    bool mirror_x;
    bool mirror_y;
    bool transpose_xy;
};
static_assert(sizeof(displayio_buffer_transform_t) == 16, "groups clear the transform as sixteen bytes");

void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst);
void displayio_area_shift(displayio_area_t *area, int16_t dx, int16_t dy);
// The intersection of a and b into overlap (which may be a, never b); false
// when it is empty.  When the x ranges do not meet, overlap's y fields keep
// what they held.
bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *overlap);
// True when x1 == x2 or y1 == y2 (a reversed area is not empty).
bool displayio_area_empty(const displayio_area_t *area);
void displayio_area_canon(displayio_area_t *area);
// The bounding box of a and b into u (which may be either); an empty side
// yields a copy of the other.
void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *u);
uint16_t displayio_area_width(const displayio_area_t *area);
uint16_t displayio_area_height(const displayio_area_t *area);
uint32_t displayio_area_size(const displayio_area_t *area);
bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b);
// Mirrors and then transposes `area` inside the enclosing `whole`.
void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy, const displayio_area_t *area,
                                     const displayio_area_t *whole, displayio_area_t *transformed);

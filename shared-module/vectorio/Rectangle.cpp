// Rectangle geometry: columns 0 to width - 1 and rows 0 to height - 1.
#include "shared-bindings/vectorio/Rectangle.h"

#include <cstdlib>

#include "py/runtime.h"
#include "py/translate.h"

// Answers which colour a rectangle has at a point relative to its top-left corner, and which area
// it fills. The colour index is held plus one, leaving 0 as the pixel answer for outside. Setters
// store the new value before firing on_dirty, so a listener reading the geometry finds it already
// changed.
void common_hal_vectorio_rectangle_construct(vectorio_rectangle_t *self, uint16_t width, uint16_t height,
                                             uint16_t color_index) {
    self->width = width;
    self->height = height;
    self->color_index = (uint16_t)(color_index + 1);
    self->on_dirty.obj = QL_OBJ_NULL;
}

void common_hal_vectorio_rectangle_set_on_dirty(vectorio_rectangle_t *self, vectorio_event_t on_dirty) {
    // A non-null obj marks the listener slot as taken; it is not replaced.
    if (self->on_dirty.obj != QL_OBJ_NULL) {
        ql_raise_TypeError(QL_MSG(can_only_have_one_parent));
    }
    self->on_dirty = on_dirty;
}

uint32_t common_hal_vectorio_rectangle_get_pixel(ql_obj_t obj, int16_t x, int16_t y) {
    vectorio_rectangle_t *self = ql_obj_to_ptr<vectorio_rectangle_t>(obj);
    // Width 3 accepts x from 0 to 2. A zero width or height rejects every point.
    if (x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return 0;
    }
    return self->color_index;
}

void common_hal_vectorio_rectangle_get_area(ql_obj_t obj, displayio_area_t *out_area) {
    vectorio_rectangle_t *self = ql_obj_to_ptr<vectorio_rectangle_t>(obj);
    out_area->x1 = 0;
    out_area->y1 = 0;
    // The ends are exclusive, so they equal the width and height and agree with the pixel test.
    out_area->x2 = (int16_t)self->width;
    out_area->y2 = (int16_t)self->height;
}

int16_t common_hal_vectorio_rectangle_get_width(vectorio_rectangle_t *self) {
    return (int16_t)self->width;
}

void common_hal_vectorio_rectangle_set_width(vectorio_rectangle_t *self, int16_t width) {
    // The sign is dropped: -5 and 5 give the same width.
    self->width = (uint16_t)std::abs(width);
    vectorio_event_fire(&self->on_dirty);
}

int16_t common_hal_vectorio_rectangle_get_height(vectorio_rectangle_t *self) {
    return (int16_t)self->height;
}

void common_hal_vectorio_rectangle_set_height(vectorio_rectangle_t *self, int16_t height) {
    self->height = (uint16_t)std::abs(height);
    vectorio_event_fire(&self->on_dirty);
}

uint16_t common_hal_vectorio_rectangle_get_color_index(vectorio_rectangle_t *self) {
    // Takes off the one added when the index was stored.
    return (uint16_t)(self->color_index - 1);
}

void common_hal_vectorio_rectangle_set_color_index(vectorio_rectangle_t *self, uint16_t color_index) {
    self->color_index = (uint16_t)(color_index + 1);
    vectorio_event_fire(&self->on_dirty);
}

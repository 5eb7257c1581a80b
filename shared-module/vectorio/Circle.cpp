// Circle geometry: the bounding square and the inside test, which settles
// most pixels with the diamond and square comparisons before multiplying.
#include "shared-bindings/vectorio/Circle.h"

#include <cstdlib>

#include "py/runtime.h"
#include "py/translate.h"

// Answers, for coordinates relative to the centre, which colour a circle has there and which
// square encloses it. The colour index is held plus one, so the pixel test can answer 0 for
// outside and the stored value for inside. Setters store first and then fire on_dirty, so a
// listener that asks for the area or a pixel sees the new state.
void common_hal_vectorio_circle_construct(vectorio_circle_t *self, uint16_t radius, uint16_t color_index) {
    self->radius = radius;
    self->color_index = (uint16_t)(color_index + 1);
    self->on_dirty.obj = QL_OBJ_NULL;
}

void common_hal_vectorio_circle_set_on_dirty(vectorio_circle_t *self, vectorio_event_t on_dirty) {
    // A non-null obj means a listener is already attached, and a second one is refused.
    if (self->on_dirty.obj != QL_OBJ_NULL) {
        ql_raise_TypeError(QL_MSG(can_only_have_one_parent));
    }
    self->on_dirty = on_dirty;
}

uint32_t common_hal_vectorio_circle_get_pixel(ql_obj_t obj, int16_t x, int16_t y) {
    vectorio_circle_t *self = ql_obj_to_ptr<vectorio_circle_t>(obj);
    int16_t radius = (int16_t)self->radius;
    uint16_t ax = (uint16_t)std::abs(x);
    uint16_t ay = (uint16_t)std::abs(y);
    // The sum bounds the distance from above. With radius 10, (6, 4) is accepted here, while (7,
    // 7) goes on to 98 <= 100 and is inside, and (8, 7) gives 113 and is outside.
    if (ax + ay <= radius) {
        return self->color_index;
    }
    if (ax > radius || ay > radius) {
        return 0;
    }
    int32_t distance = (int32_t)ax * ax + (int32_t)ay * ay;
    return distance <= (int32_t)radius * radius ? self->color_index : 0;
}

void common_hal_vectorio_circle_get_area(ql_obj_t obj, displayio_area_t *out_area) {
    vectorio_circle_t *self = ql_obj_to_ptr<vectorio_circle_t>(obj);
    int16_t radius = (int16_t)self->radius;
    // The upper ends are exclusive: radius 10 gives -11 to 11, which holds columns -10 to 10.
    out_area->x1 = (int16_t)(-radius - 1);
    out_area->y1 = (int16_t)(-radius - 1);
    out_area->x2 = (int16_t)(radius + 1);
    out_area->y2 = (int16_t)(radius + 1);
}

int16_t common_hal_vectorio_circle_get_radius(vectorio_circle_t *self) {
    return (int16_t)self->radius;
}

void common_hal_vectorio_circle_set_radius(vectorio_circle_t *self, int16_t radius) {
    self->radius = (uint16_t)std::abs(radius);
    vectorio_event_fire(&self->on_dirty);
}

uint16_t common_hal_vectorio_circle_get_color_index(vectorio_circle_t *self) {
    return (uint16_t)(self->color_index - 1);
}

void common_hal_vectorio_circle_set_color_index(vectorio_circle_t *self, uint16_t color_index) {
    self->color_index = (uint16_t)(color_index + 1);
    vectorio_event_fire(&self->on_dirty);
}

// vectorio.Circle.
#pragma once
#include "shared-module/displayio/draw_protocol.h"
#include "shared-module/vectorio/Circle.h"
#include "shared-bindings/util/kit.h"

// Declares the circle type and the native calls behind it. The binding uses construct and the
// property calls, while the vector shape layer is given the area, pixel and listener calls.
extern const ql_obj_type_t vectorio_circle_type;
BK_TYPE_OF(vectorio_circle_t, vectorio_circle_type);

void common_hal_vectorio_circle_construct(vectorio_circle_t *self, uint16_t radius, uint16_t color_index);
// TypeError "can only have one parent" when a listener is registered.
void common_hal_vectorio_circle_set_on_dirty(vectorio_circle_t *self, vectorio_event_t on_dirty);
// Takes a plain object and not a typed pointer, so that it fits the function pointer type the
// layer keeps for every shape kind.
uint32_t common_hal_vectorio_circle_get_pixel(ql_obj_t circle, int16_t x, int16_t y);
// The result is written through out_area, which the caller provides.
void common_hal_vectorio_circle_get_area(ql_obj_t circle, displayio_area_t *out_area);
int16_t common_hal_vectorio_circle_get_radius(vectorio_circle_t *self);
// Stores the absolute value.
void common_hal_vectorio_circle_set_radius(vectorio_circle_t *self, int16_t radius);
uint16_t common_hal_vectorio_circle_get_color_index(vectorio_circle_t *self);
void common_hal_vectorio_circle_set_color_index(vectorio_circle_t *self, uint16_t color_index);

BK_CLASS_WITHOUT_DEINIT(vectorio_circle_t);

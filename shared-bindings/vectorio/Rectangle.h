// vectorio.Rectangle.
#pragma once
#include "shared-module/displayio/draw_protocol.h"
#include "shared-module/vectorio/Rectangle.h"
#include "shared-bindings/util/kit.h"

// Declares the rectangle type and its native calls. Scripts reach the size and color calls through
// properties, while the vector shape layer is given the area, pixel and listener calls.
extern const ql_obj_type_t vectorio_rectangle_type;
BK_TYPE_OF(vectorio_rectangle_t, vectorio_rectangle_type);

// Takes the sizes as they are; the script constructor has already refused values below 1.
void common_hal_vectorio_rectangle_construct(vectorio_rectangle_t *self, uint16_t width, uint16_t height,
                                             uint16_t color_index);
// TypeError "can only have one parent" when a listener is registered.
void common_hal_vectorio_rectangle_set_on_dirty(vectorio_rectangle_t *self, vectorio_event_t on_dirty);
// The shape is passed as a plain object so that this fits the function pointer the layer stores
// for each shape kind.
uint32_t common_hal_vectorio_rectangle_get_pixel(ql_obj_t rectangle, int16_t x, int16_t y);
// Writes its answer into the area supplied by the caller.
void common_hal_vectorio_rectangle_get_area(ql_obj_t rectangle, displayio_area_t *out_area);
// Width and height setters store the absolute value.
int16_t common_hal_vectorio_rectangle_get_width(vectorio_rectangle_t *self);
void common_hal_vectorio_rectangle_set_width(vectorio_rectangle_t *self, int16_t width);
int16_t common_hal_vectorio_rectangle_get_height(vectorio_rectangle_t *self);
void common_hal_vectorio_rectangle_set_height(vectorio_rectangle_t *self, int16_t height);
uint16_t common_hal_vectorio_rectangle_get_color_index(vectorio_rectangle_t *self);
void common_hal_vectorio_rectangle_set_color_index(vectorio_rectangle_t *self, uint16_t color_index);

BK_CLASS_WITHOUT_DEINIT(vectorio_rectangle_t);

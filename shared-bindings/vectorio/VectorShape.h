// The shared layer behind Circle, Rectangle and Polygon: made by their
// constructors, reached from a shape through its protocol_draw record.
#pragma once
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "shared-module/displayio/draw_protocol.h"
#include "shared-module/vectorio/VectorShape.h"

extern const ql_obj_type_t vectorio_vector_shape_type;
extern const vectorio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol_impl;

// Checks the shader (TypeError "unsupported pixel_shader type") and the
// shape's type, makes the layer and registers it as the shape's listener.
ql_obj_t vectorio_vector_shape_make_new(ql_obj_t shape, ql_obj_t pixel_shader, int32_t x, int32_t y);
// The layer of a Circle, Rectangle or Polygon (or of a subclass instance).
vectorio_vector_shape_t *vectorio_vector_shape_of(ql_obj_t shape);

void common_hal_vectorio_vector_shape_construct(vectorio_vector_shape_t *self, vectorio_ishape_t ishape,
                                                ql_obj_t pixel_shader, int32_t x, int32_t y);
// Recomputes the screen area; the area left behind joins the ephemeral one.
void common_hal_vectorio_vector_shape_set_dirty(ql_obj_t self_in);
bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int32_t x, int32_t y);

int16_t common_hal_vectorio_vector_shape_get_x(vectorio_vector_shape_t *self);
int16_t common_hal_vectorio_vector_shape_get_y(vectorio_vector_shape_t *self);
void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, int32_t x);
void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, int32_t y);
ql_obj_t common_hal_vectorio_vector_shape_get_location(vectorio_vector_shape_t *self);
// A pair of ints: ValueError "location length must be 2", TypeError for a
// non-int item, the range error for a coordinate out of int16.
void common_hal_vectorio_vector_shape_set_location(vectorio_vector_shape_t *self, ql_obj_t xy);
bool common_hal_vectorio_vector_shape_get_hidden(vectorio_vector_shape_t *self);
void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden);
ql_obj_t common_hal_vectorio_vector_shape_get_pixel_shader(vectorio_vector_shape_t *self);
void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, ql_obj_t pixel_shader);

// The members every shape class lists: contains, x, y, hidden, location,
// pixel_shader (six rows, to be spliced into each locals table).
#define VECTOR_SHAPE_LOCALS_ROWS                                                           \
    {QL_ROM_QSTR(QL_QSTR_contains), QL_ROM_PTR(&vectorio_vector_shape_contains_obj)},     \
        {QL_ROM_QSTR(QL_QSTR_x), QL_ROM_PTR(&vectorio_vector_shape_x_obj)},               \
        {QL_ROM_QSTR(QL_QSTR_y), QL_ROM_PTR(&vectorio_vector_shape_y_obj)},               \
        {QL_ROM_QSTR(QL_QSTR_hidden), QL_ROM_PTR(&vectorio_vector_shape_hidden_obj)},     \
        {QL_ROM_QSTR(QL_QSTR_location), QL_ROM_PTR(&vectorio_vector_shape_location_obj)}, \
        {QL_ROM_QSTR(QL_QSTR_pixel_shader), QL_ROM_PTR(&vectorio_vector_shape_pixel_shader_obj)}

extern const ql_obj_fun_builtin_fixed_t vectorio_vector_shape_contains_obj;
extern const ql_obj_property_t vectorio_vector_shape_x_obj;
extern const ql_obj_property_t vectorio_vector_shape_y_obj;
extern const ql_obj_property_t vectorio_vector_shape_hidden_obj;
extern const ql_obj_property_t vectorio_vector_shape_location_obj;
extern const ql_obj_property_t vectorio_vector_shape_pixel_shader_obj;

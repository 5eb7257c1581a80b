// vectorio.Polygon.
#pragma once
#include "shared-module/displayio/draw_protocol.h"
#include "shared-module/vectorio/Polygon.h"
#include "shared-bindings/util/kit.h"

extern const ql_obj_type_t vectorio_polygon_type;
BK_TYPE_OF(vectorio_polygon_t, vectorio_polygon_type);

// Loads the points of a list of (x, y) int tuples: TypeError "Polygon needs
// at least 3 points", then per item the type, length and range errors.
void common_hal_vectorio_polygon_construct(vectorio_polygon_t *self, ql_obj_t points_list, uint16_t color_index);
// TypeError "can only have one parent" when a listener is registered.
void common_hal_vectorio_polygon_set_on_dirty(vectorio_polygon_t *self, vectorio_event_t on_dirty);
uint32_t common_hal_vectorio_polygon_get_pixel(ql_obj_t polygon, int16_t x, int16_t y);
void common_hal_vectorio_polygon_get_area(ql_obj_t polygon, displayio_area_t *out_area);
// A new list of (x, y) tuples.
ql_obj_t common_hal_vectorio_polygon_get_points(vectorio_polygon_t *self);
void common_hal_vectorio_polygon_set_points(vectorio_polygon_t *self, ql_obj_t points_list);
uint16_t common_hal_vectorio_polygon_get_color_index(vectorio_polygon_t *self);
void common_hal_vectorio_polygon_set_color_index(vectorio_polygon_t *self, uint16_t color_index);

BK_CLASS_WITHOUT_DEINIT(vectorio_polygon_t);

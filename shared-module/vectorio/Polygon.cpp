// Polygon geometry: the points array (loaded from a list of (x, y) tuples),
// the bounding area and the non-zero winding test, one integer pass over the
// edges per pixel.
#include "shared-bindings/vectorio/Polygon.h"

#include "py/argcheck.h"
#include "py/misc.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"

// Replaces the points with those of a list.  While the items are read the
// polygon holds no points, so a failing item leaves it drawing nothing.
static void clobber_points_list(vectorio_polygon_t *self, ql_obj_t points_list) {
    // A point's conversion may run code that changes the list: its items
    // are read through the list at each step.
    ql_obj_items_t items = ql_obj_get_items(points_list);
    size_t n_points = items.size();
    if (n_points < 3) {
        ql_raise_TypeError(QL_MSG(polygon_needs_at_least_3_points));
    }
    int16_t *points = self->points_list.get();
    self->points_list = nullptr;
    self->len = 0;
    points = static_cast<int16_t *>(m_realloc(points, n_points * 4));
    for (size_t i = 0; i < n_points; i++) {
        ql_obj_t point = items[i];
        ql_arg_validate_type(point, &ql_type_tuple, QL_QSTR_point);
        size_t pair_len;
        ql_obj_t *pair;
        ql_obj_tuple_get(point, &pair_len, &pair);
        ql_arg_validate_length(pair_len, 2, QL_QSTR_point);
        ql_int_t x = ql_arg_validate_type_int(pair[0], QL_QSTR_x);
        ql_int_t y = ql_arg_validate_type_int(pair[1], QL_QSTR_y);
        points[2 * i] = (int16_t)ql_arg_validate_int_range(x, -32768, 32767, QL_QSTR_x);
        points[2 * i + 1] = (int16_t)ql_arg_validate_int_range(y, -32768, 32767, QL_QSTR_y);
    }
    self->points_list = points;
    self->len = (uint16_t)(2 * n_points);
}

void common_hal_vectorio_polygon_construct(vectorio_polygon_t *self, ql_obj_t points_list, uint16_t color_index) {
    self->points_list = nullptr;
    self->len = 0;
    self->on_dirty.obj = QL_OBJ_NULL;
    self->color_index = (uint16_t)(color_index + 1);
    clobber_points_list(self, points_list);
}

void common_hal_vectorio_polygon_set_on_dirty(vectorio_polygon_t *self, vectorio_event_t on_dirty) {
    if (self->on_dirty.obj != QL_OBJ_NULL) {
        ql_raise_TypeError(QL_MSG(can_only_have_one_parent));
    }
    self->on_dirty = on_dirty;
}

ql_obj_t common_hal_vectorio_polygon_get_points(vectorio_polygon_t *self) {
    size_t n_points = self->len / 2;
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    for (size_t i = 0; i < n_points; i++) {
        // Read through the object each time: the allocation may collect.
        const int16_t *points = self->points_list.get();
        ql_obj_t pair[2] = {QL_OBJ_NEW_SMALL_INT(points[2 * i]), QL_OBJ_NEW_SMALL_INT(points[2 * i + 1])};
        ql_obj_list_append(list, ql_obj_new_tuple(2, pair));
    }
    return list;
}

void common_hal_vectorio_polygon_set_points(vectorio_polygon_t *self, ql_obj_t points_list) {
    clobber_points_list(self, points_list);
    vectorio_event_fire(&self->on_dirty);
}

void common_hal_vectorio_polygon_get_area(ql_obj_t obj, displayio_area_t *area) {
    vectorio_polygon_t *self = ql_obj_to_ptr<vectorio_polygon_t>(obj);
    area->x1 = 32767;
    area->y1 = 32767;
    area->x2 = -32768;
    area->y2 = -32768;
    const int16_t *points = self->points_list.get();
    for (uint16_t i = 0; i + 1 < self->len; i += 2) {
        int16_t x = points[i];
        int16_t y = points[i + 1];
        area->x1 = x < area->x1 ? x : area->x1;
        area->x2 = x > area->x2 ? x : area->x2;
        area->y1 = y < area->y1 ? y : area->y1;
        area->y2 = y > area->y2 ? y : area->y2;
    }
}

// Non-zero winding.  An edge whose cross product ties does not count, so
// the left and top boundaries are inside and the right and bottom outside.
uint32_t common_hal_vectorio_polygon_get_pixel(ql_obj_t obj, int16_t x, int16_t y) {
    vectorio_polygon_t *self = ql_obj_to_ptr<vectorio_polygon_t>(obj);
    if (self->len == 0) {
        return 0;
    }
    const int16_t *points = self->points_list.get();
    int16_t winding = 0;
    int16_t x0 = points[self->len - 2];
    int16_t y0 = points[self->len - 1];
    for (uint16_t i = 0; i + 1 < self->len; i += 2) {
        int16_t x1 = points[i];
        int16_t y1 = points[i + 1];
        int32_t cross = (int32_t)(x - x0) * (y1 - y0);
        int32_t side = (int32_t)(y - y0) * (x1 - x0);
        if (y0 <= y) {
            if (y1 > y && cross < side) {
                winding++;
            }
        } else if (y1 <= y && cross > side) {
            winding--;
        }
        x0 = x1;
        y0 = y1;
    }
    return winding != 0 ? self->color_index : 0;
}

uint16_t common_hal_vectorio_polygon_get_color_index(vectorio_polygon_t *self) {
    return (uint16_t)(self->color_index - 1);
}

void common_hal_vectorio_polygon_set_color_index(vectorio_polygon_t *self, uint16_t color_index) {
    self->color_index = (uint16_t)(color_index + 1);
    vectorio_event_fire(&self->on_dirty);
}

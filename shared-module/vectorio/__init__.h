// What joins a shape's geometry to the shared layer that draws it: the two
// questions every shape answers, and the callback a shape calls when its
// geometry or colour changes.
#pragma once
#include "py/obj.h"
#include "shared-module/displayio/area.h"

// Writes the shape's bounding area in shape coordinates, far edges exclusive.
typedef void (*vectorio_get_area_fun)(ql_obj_t shape, displayio_area_t *out_area);
// 0 outside the shape, else the shape's colour index plus one.
typedef uint32_t (*vectorio_get_pixel_fun)(ql_obj_t shape, int16_t x, int16_t y);
typedef void (*vectorio_event_fun)(ql_obj_t obj);

struct vectorio_ishape_t {
    ql_obj_t shape;
    ql_code_ref<vectorio_get_area_fun> get_area;
    ql_code_ref<vectorio_get_pixel_fun> get_pixel;
};

// obj is QL_OBJ_NULL while nobody listens.
struct vectorio_event_t {
    ql_obj_t obj;
    ql_code_ref<vectorio_event_fun> event;
};

inline void vectorio_event_fire(const vectorio_event_t *on_dirty) {
    if (on_dirty->obj != QL_OBJ_NULL) {
        on_dirty->event.get()(on_dirty->obj);
    }
}

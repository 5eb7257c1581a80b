// A filled circle of a radius about the shape's origin.
#pragma once
#include "shared-module/vectorio/__init__.h"

struct vectorio_circle_t {
    ql_obj_base_t base;
    uint16_t radius;
    uint16_t color_index;  // the user's index plus one: 0 draws nothing
    vectorio_event_t on_dirty;
    ql_obj_t draw_protocol_instance;
};

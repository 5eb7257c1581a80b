// A filled rectangle with its top-left corner at the shape's origin.
#pragma once
#include "shared-module/vectorio/__init__.h"

struct vectorio_rectangle_t {
    ql_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint16_t color_index;  // the user's index plus one: 0 draws nothing
    vectorio_event_t on_dirty;
    ql_obj_t draw_protocol_instance;
};

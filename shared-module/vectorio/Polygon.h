// A filled polygon (non-zero winding) over a list of int16 points.
#pragma once
#include "shared-module/vectorio/__init__.h"

struct vectorio_polygon_t {
    ql_obj_base_t base;
    ql_ptr<int16_t> points_list;  // x0, y0, x1, y1, ...; null while points are being loaded
    uint16_t len;                 // int16 values held: twice the points
    uint16_t color_index;         // the user's index plus one: 0 draws nothing
    vectorio_event_t on_dirty;
    ql_obj_t draw_protocol_instance;
};

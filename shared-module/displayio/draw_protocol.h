// The draw protocol: how layers other than tile grids and groups (the vector
// shapes) take part in a group.  A layer type's protocol slot holds a
// vectorio_draw_protocol_t named by the interned string protocol_draw.
#pragma once
#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

typedef bool (*draw_fill_area_fun)(ql_obj_t draw_protocol_self, const _displayio_colorspace_t *colorspace,
                                   const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
typedef bool (*draw_get_dirty_area_fun)(ql_obj_t draw_protocol_self, displayio_area_t *current_dirty_area);
typedef void (*draw_update_transform_fun)(ql_obj_t draw_protocol_self,
                                          const displayio_buffer_transform_t *group_transform);
typedef void (*draw_finish_refresh_fun)(ql_obj_t draw_protocol_self);
typedef const displayio_area_t *(*draw_get_refresh_areas_fun)(ql_obj_t draw_protocol_self,
                                                            const displayio_area_t *tail);
typedef void (*draw_set_dirty_fun)(ql_obj_t draw_protocol_self);
typedef void (*draw_set_hidden_fun)(ql_obj_t draw_protocol_self, bool hidden);
typedef bool (*draw_set_in_group_fun)(ql_obj_t draw_protocol_self, bool in_group);

// The operations, each with the contract a tile grid keeps for the same
// step: fill_area paints as the tile-grid renderer does; get_dirty_area
// gives the area drawn at the last refresh; update_transform takes the
// group's transform (null when leaving or inactive); set_hidden may be null
// (set_dirty is called instead); set_in_group answers the previous flag.
struct vectorio_draw_protocol_impl_t {
    draw_fill_area_fun draw_fill_area;
    draw_get_dirty_area_fun draw_get_dirty_area;
    draw_update_transform_fun draw_update_transform;
    draw_finish_refresh_fun draw_finish_refresh;
    draw_get_refresh_areas_fun draw_get_refresh_areas;
    draw_set_dirty_fun draw_set_dirty;
    draw_set_hidden_fun draw_set_hidden;
    draw_set_in_group_fun draw_set_in_group;
};

typedef ql_obj_t (*draw_get_protocol_self_fun)(ql_obj_t self);

struct vectorio_draw_protocol_t {
    uint16_t name;  // QL_QSTR_protocol_draw
    draw_get_protocol_self_fun draw_get_protocol_self;
    const vectorio_draw_protocol_impl_t *draw_protocol_impl;
};

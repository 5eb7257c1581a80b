// The scene-graph node: an ordered list of layers with a position, an
// integer scale and a hidden flag.  It composes the transform its layers
// draw with, propagates hiding, collects the areas that changed and renders
// a piece by asking its layers from the top down.
#pragma once
#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_group_t {
    ql_obj_base_t base;
    ql_ptr<ql_obj_list_t> members;  // bottom first
    displayio_buffer_transform_t absolute_transform;  // all zero while inactive
    displayio_area_t dirty_area;  // area uncovered by removed layers since the last refresh
    int16_t x;
    int16_t y;
    uint16_t scale;
    bool item_removed : 1;
    bool in_group : 1;  // in a parent group, or a display's root
    bool active : 1;    // has a parent transform with a non-zero scale
    bool hidden : 1;
    bool hidden_by_parent : 1;
    bool readonly : 1;  // constant groups of the firmware (the console)
};

// The largest composed scale a layer may draw at: the steps of a transform
// are signed 8-bit.
constexpr uint32_t DISPLAYIO_GROUP_MAX_COMPOSED_SCALE = 127;

// The scale this group's deepest content multiplies a parent's scale by.
uint32_t displayio_group_scale_factor(const displayio_group_t *self);
void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden);
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *area);
void displayio_group_update_transform(displayio_group_t *group, const displayio_buffer_transform_t *parent_transform);
// Links the areas of the tree that need redrawing in front of tail, without
// areas nested in others.
const displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *group, const displayio_area_t *tail);
// Renders one piece, topmost layer first, until a layer covers it.
bool displayio_group_fill_area(displayio_group_t *group, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
void displayio_group_finish_refresh(displayio_group_t *self);

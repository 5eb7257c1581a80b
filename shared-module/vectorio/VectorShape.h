// The layer every vector shape draws through: position, the transform of
// its group, the screen areas still to repaint, and the per-pixel
// rasteriser over the shape's get_pixel and a pixel shader.
#pragma once
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"
#include "shared-module/vectorio/__init__.h"

struct vectorio_vector_shape_t {
    ql_obj_base_t base;
    vectorio_ishape_t ishape;
    ql_obj_t pixel_shader;  // Palette, ColorConverter, or None (values pass through)
    int16_t x;
    int16_t y;
    ql_ptr<const displayio_buffer_transform_t> absolute_transform;  // never null
    // The area the shape has left, which the layers beneath must repaint;
    // empty (x1 == x2) when there is none.
    displayio_area_t ephemeral_dirty_area;
    displayio_area_t current_area;
    bool current_area_dirty;
    bool hidden;
    bool in_group;
};

// The draw protocol operations a group calls.
bool vectorio_vector_shape_fill_area(ql_obj_t self_in, const _displayio_colorspace_t *colorspace,
                                     const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
bool vectorio_vector_shape_get_dirty_area(ql_obj_t self_in, displayio_area_t *out);
void vectorio_vector_shape_update_transform(ql_obj_t self_in, const displayio_buffer_transform_t *transform);
void vectorio_vector_shape_finish_refresh(ql_obj_t self_in);
const displayio_area_t *vectorio_vector_shape_get_refresh_areas(ql_obj_t self_in, const displayio_area_t *tail);
bool vectorio_vector_shape_set_in_group(ql_obj_t self_in, bool in_group);

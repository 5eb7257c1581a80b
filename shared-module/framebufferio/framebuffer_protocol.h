// The framebuffer protocol: what a framebuffer type offers the
// FramebufferDisplay through its protocol slot (name `protocol_framebuffer`).
// The frame memory holds row r of the framebuffer, in its own unrotated
// orientation, from byte first_pixel_offset + r * row_stride, its pixels
// packed as the colour space packs them.  Optional operations may be null;
// the display then uses the default written beside each.
#pragma once
#include <cstdint>

#include "py/obj.h"

struct framebuffer_p_t {
    uint16_t name;  // QL_QSTR_protocol_framebuffer
    // The frame memory (pointer and length); may make it on first use.
    void (*get_bufinfo)(ql_obj_t self, ql_buffer_info_t *bufinfo);
    // Shows the frame; bit y % 8 of dirty_row_mask[y / 8] is set for each
    // row written since the last call.  The mask lives only for the call.
    void (*swapbuffers)(ql_obj_t self, uint8_t *dirty_row_mask);
    void (*deinit)(ql_obj_t self);
    int (*get_width)(ql_obj_t self);
    int (*get_height)(ql_obj_t self);
    int (*get_bytes_per_cell)(ql_obj_t self);             // 2
    int (*get_color_depth)(ql_obj_t self);                // 16
    int (*get_first_pixel_offset)(ql_obj_t self);         // 0
    bool (*get_grayscale)(ql_obj_t self);                 // depth below 8
    int (*get_native_frames_per_second)(ql_obj_t self);   // 60
    bool (*get_pixels_in_byte_share_row)(ql_obj_t self);  // false
    bool (*get_reverse_pixels_in_byte)(ql_obj_t self);    // false
    bool (*get_reverse_pixels_in_word)(ql_obj_t self);    // false
    int (*get_row_stride)(ql_obj_t self);                 // depth * width / 8, also for 0
    ql_float_t (*get_brightness)(ql_obj_t self);          // not adjustable
    bool (*set_brightness)(ql_obj_t self, ql_float_t brightness);  // not adjustable
    // The framebuffer was deinitialised: a display over it shows nothing
    // more, and a refresh the program asks for raises the deinitialised
    // error.  Optional (never deinitialised).
    bool (*deinited)(ql_obj_t self);
};

// A framebuffer type offers the protocol through its display kind's
// `framebuffer` (displayio/display_kind.h): the record, or null when the
// object offers none.  As ql_proto_get, *obj becomes the object the
// functions take (a Python subclass's native part), the one a display keeps.
const framebuffer_p_t *framebuffer_protocol_get(ql_obj_t *obj);
// The same, raising TypeError "'T' object does not support
// 'protocol_framebuffer'" instead of answering null.
const framebuffer_p_t *framebuffer_protocol_get_or_throw(ql_obj_t *obj);

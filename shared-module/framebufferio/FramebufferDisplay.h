// The FramebufferDisplay record: a display whose pixels live in a
// framebuffer's memory.  It lives in the display slot.
#pragma once
#include <cstdint>

#include "shared-module/displayio/display_core.h"
#include "shared-module/displayio/display_kind.h"
#include "shared-module/displayio/frame_pacing.h"
#include "shared-module/framebufferio/framebuffer_protocol.h"

struct framebufferio_framebufferdisplay_obj_t {
    ql_obj_base_t base;
    displayio_display_core_t core;
    ql_obj_t framebuffer;
    const framebuffer_p_t *framebuffer_protocol;
    ql_buffer_info_t bufinfo;  // the frame memory as last reported
    displayio_frame_pacing_t pacing;
    uint16_t native_ms_per_frame;
    uint16_t first_pixel_offset;
    uint16_t row_stride;
    bool auto_refresh;
};

// What the display registry and the display stream ask of a framebuffer
// display; its type's protocol.
extern const displayio_kind_p_t framebufferio_framebufferdisplay_kind;

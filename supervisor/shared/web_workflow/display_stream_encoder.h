// The display stream's pictures: which display is streamed and in which
// format, the dirty blocks of 64 x 16 pixels, the viewer's pixel format and
// the FramebufferUpdate messages of Raw and Hextile rectangles.  Works on
// `display_stream` and writes into its output with `_out`.
#pragma once
#include <cstdint>

#include "py/obj.h"
#include "supervisor/shared/web_workflow/display_stream_state.h"

// Brings the target display up to date from the first slot, read as its
// type's display kind says (displayio/display_kind.h); any change marks
// everything dirty.
void _check_display(void);
void _mark_dirty(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void _mark_all_dirty(void);
pixel_format_t _default_pixel_format(void);
// Makes `format` the viewer's; false (nothing changes) when it is unusable.
bool _set_pixel_format(const pixel_format_t *format);
// The 16 bytes of a pixel format in a ServerInit.
uint8_t *_put_pixel_format(uint8_t *place, const pixel_format_t *format);
uint8_t *_put_pixel(uint8_t *place, uint32_t value);

enum fill_result : uint8_t {
    FILL_NOTHING,   // no update was due
    FILL_PRODUCED,  // output was added
    FILL_STOP,      // the viewer cannot be served: end the stream
};
// One picture step: starts an update when one is requested and something
// changed, then adds its rectangles while they fit and `deadline` (on the
// supervisor's millisecond clock) has not passed (one rectangle at least).
fill_result _fill(uint64_t deadline);

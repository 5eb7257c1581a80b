// Frame-rate control shared by bus displays and framebuffer displays: the
// `refresh` arguments in milliseconds, and the decision to draw now, wait
// for the next frame or skip it.
#pragma once
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"

constexpr uint32_t DISPLAYIO_NO_FRAME_LIMIT = 0xFFFFFFFF;

// target_frames_per_second (None: no target; otherwise 1 to 1000, ValueError
// outside) and minimum_frames_per_second (below 1: no minimum) as
// milliseconds per frame.
void displayio_refresh_args_to_ms(ql_obj_t target_frames_per_second, ql_int_t minimum_frames_per_second,
                                  uint32_t *target_ms, uint32_t *maximum_ms);
// The automatic refresh rate: 1 or more (ValueError otherwise), narrowed to
// 16 bits.
uint16_t displayio_validate_native_frames_per_second(ql_int_t frames_per_second);

struct displayio_frame_pacing_t {
    uint64_t last_refresh_call;  // milliseconds of the latest timed refresh call
    bool first_manual_refresh;   // the next refresh call draws at once
};

// Whether a requested refresh draws: at once with auto-refresh, on the
// first manual call or without a target; else RuntimeError "Below minimum
// frame rate" past the maximum, false for a late call (a skipped frame),
// and otherwise true after waiting for the frame's slot.
bool displayio_pace_refresh(displayio_frame_pacing_t *pacing, displayio_display_core_t *core, bool auto_refresh,
                            uint32_t target_ms, uint32_t maximum_ms);

// Turns automatic refresh on or off: while it is on the display holds one
// counted request for the supervisor tick; while it is off the next
// requested refresh draws at once.
void displayio_set_auto_refresh(displayio_frame_pacing_t *pacing, bool *auto_refresh, bool value);
// Whether an automatic refresh is due: more than ms_per_frame since the
// last refresh.
bool displayio_auto_refresh_due(const displayio_display_core_t *core, bool auto_refresh, uint16_t ms_per_frame);
// The background step's automatic refresh: when one is due, refresh() runs.
// An exception in it (a bitmap whose stream failed, a group tree deeper
// than the stack holds) ends automatic refreshing of that display alone:
// `auto_refresh` reads false and the error is one line on the console, not
// a line at every frame; the program's own refresh() still raises it.
void displayio_background_refresh(displayio_display_core_t *core, displayio_frame_pacing_t *pacing, bool *auto_refresh,
                                  uint16_t ms_per_frame, void (*refresh)(void *display), void *display);

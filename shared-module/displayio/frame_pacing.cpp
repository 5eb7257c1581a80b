// Frame-rate control of requested refreshes.
#include "shared-module/displayio/frame_pacing.h"

#include "py/runtime.h"
#include "py/translate.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/tick.h"

// Turns frame rates into milliseconds per frame and decides when a display draws. A requested
// refresh takes its limits from displayio_refresh_args_to_ms to displayio_pace_refresh, which
// compares them with the core's last_refresh and the pacing record's last_refresh_call. Automatic
// refreshes skip that path: the background step checks whether one is due, runs the display's
// callback and catches what it raises. Both paths share first_manual_refresh, which is set again
// whenever automatic refreshing is turned off.
void displayio_refresh_args_to_ms(ql_obj_t target_frames_per_second, ql_int_t minimum_frames_per_second,
                                  uint32_t *target_ms, uint32_t *maximum_ms) {
    *target_ms = DISPLAYIO_NO_FRAME_LIMIT;
    if (target_frames_per_second != ql_const_none) {
        // 0 would divide by zero, above 1000 the target is 0 ms, below 0 weeks.
        ql_int_t fps = ql_arg_validate_int_range(ql_obj_get_int(target_frames_per_second), 1, 1000,
                                                 QL_QSTR_target_frames_per_second);
        *target_ms = (uint32_t)(1000 / fps);
    }
    *maximum_ms = DISPLAYIO_NO_FRAME_LIMIT;
    // The quotient is truncated: 30 gives 33 ms, and a rate above 1000 gives 0 ms.
    if (minimum_frames_per_second >= 1) {
        *maximum_ms = (uint32_t)(1000 / minimum_frames_per_second);
    }
}

uint16_t displayio_validate_native_frames_per_second(ql_int_t frames_per_second) {
    return (uint16_t)ql_arg_validate_int_range(frames_per_second, 1, 0xFFFF, QL_QSTR_native_frames_per_second);
}

bool displayio_pace_refresh(displayio_frame_pacing_t *pacing, displayio_display_core_t *core, bool auto_refresh,
                            uint32_t target_ms, uint32_t maximum_ms) {
    if (auto_refresh || pacing->first_manual_refresh || target_ms == DISPLAYIO_NO_FRAME_LIMIT) {
        pacing->first_manual_refresh = false;
        return true;
    }
    uint64_t now = supervisor_ticks_ms64();
    uint32_t since_refresh = (uint32_t)(now - core->last_refresh);
    // Checked before last_refresh_call is updated, so a call that raises leaves the pacing record
    // as it was.
    if (since_refresh > maximum_ms) {
        ql_raise_RuntimeError(QL_MSG(below_minimum_frame_rate));
    }
    uint32_t since_call = (uint32_t)(now - pacing->last_refresh_call);
    pacing->last_refresh_call = now;
    if (since_call > target_ms) {
        return false;
    }
    // The wait ends on a multiple of target_ms counted from the last refresh: with a target of 50
    // and 120 ms gone, 120 % 50 is 20 and 30 ms remain.
    uint32_t remaining = target_ms - (since_refresh % target_ms);
    // The clock is read again after each delay, so a delay that ends early is resumed for the
    // rest. An interrupt ends the wait early, but the call still answers true and the frame is
    // drawn.
    for (;;) {
        uint64_t waited = supervisor_ticks_ms64() - pacing->last_refresh_call;
        if (waited >= remaining || ql_hal_is_interrupted()) {
            break;
        }
        ql_hal_delay_ms((uint32_t)(remaining - waited));
    }
    pacing->first_manual_refresh = false;
    return true;
}

void displayio_set_auto_refresh(displayio_frame_pacing_t *pacing, bool *auto_refresh, bool value) {
    pacing->first_manual_refresh = !value;
    // Only a real change touches the tick, because its enable and disable calls have to stay
    // paired when the same value is set twice.
    if (value != *auto_refresh) {
        if (value) {
            supervisor_enable_tick();
        } else {
            supervisor_disable_tick();
        }
    }
    *auto_refresh = value;
}

bool displayio_auto_refresh_due(const displayio_display_core_t *core, bool auto_refresh, uint16_t ms_per_frame) {
    return auto_refresh && supervisor_ticks_ms64() - core->last_refresh > ms_per_frame;
}

void displayio_background_refresh(displayio_display_core_t *core, displayio_frame_pacing_t *pacing, bool *auto_refresh,
                                  uint16_t ms_per_frame, void (*refresh)(void *display), void *display) {
    if (!displayio_auto_refresh_due(core, *auto_refresh, ms_per_frame)) {
        return;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        refresh(display);
        nlr_pop();
        // Due and nothing to draw: until something changes, the next passes
        // would find nothing either.  A display not due yet says nothing,
        // since what changed meanwhile waits for its turn.
        if (!core->refresh_found_areas) {
            supervisor_tick_hold_quiet();
        }
        return;
    }
    // An exception of the pending kind is reported but leaves automatic refreshing on.
    if (!ql_exception_is_pending_kind(nlr.ret_val)) {
        displayio_set_auto_refresh(pacing, auto_refresh, false);
    }
    background_callback_report_error(nlr.ret_val);
}

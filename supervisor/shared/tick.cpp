// The supervisor's blocking delay and its periodic tick (the time base they
// read is in clock.cpp).
//
// The periodic tick runs in interrupt context and only counts and queues;
// the work it asks for runs in the background tick on the main thread.
#include "supervisor/shared/tick.h"

#include "py/modulehooks.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/web_workflow/display_stream.h"

namespace {
background_callback_t tick_callback;
volatile size_t tick_enable_count;
// The holds that said, in the background tick under way, that they found
// nothing to do.
size_t quiet_holds;

// 1/32768-second units since start.
uint64_t get_raw_subticks(void) {
    uint8_t subticks;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return (ticks << 5) | subticks;
}

void supervisor_background_tick(void *unused) {
    quiet_holds = 0;
    port_start_background_tick();
    assert_heap_ok();
    filesystem_background();
    ql_module_hooks_background();
    port_background_tick();
    assert_heap_ok();
    port_finish_background_tick();
    if (quiet_holds == tick_enable_count) {
        background_callback_quiet();
    }
}
} // namespace

void supervisor_tick(void) {
    filesystem_tick();
    ql_module_hooks_tick();
    display_stream_tick();
    background_callback_add(&tick_callback, supervisor_background_tick, nullptr);
}

void supervisor_enable_tick(void) {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count == 0) {
        port_enable_tick();
    } else {
        port_tick_wanted();
    }
    tick_enable_count = tick_enable_count + 1;
    common_hal_mcu_enable_interrupts();
}

void supervisor_tick_hold_quiet(void) {
    quiet_holds++;
}

void supervisor_tick_skipped(uint64_t ticks) {
    filesystem_ticks_skipped(ticks);
}

void supervisor_disable_tick(void) {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count > 0) {
        tick_enable_count = tick_enable_count - 1;
    }
    if (tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

bool supervisor_wait_ms(uint32_t delay_ms, supervisor_wait_t kind) {
    bool in_program = kind == SUPERVISOR_WAIT_IN_PROGRAM;
    auto gives_way = [in_program] { return in_program ? ql_hal_is_interrupted() : port_board_end_requested(); };
    uint64_t start = get_raw_subticks();
    uint64_t delay = (uint64_t)delay_ms * 32768 / 1000;
    uint64_t end = start + delay;
    int64_t remaining = (int64_t)delay;
    while (remaining > 0) {
        if (gives_way()) {
            return false;
        }
        if (in_program) {
            background_callback_run_all();
            if (gives_way()) {
                return false;
            }
        }
        remaining = (int64_t)(end - get_raw_subticks());
        // The idle covers the last fraction of a tick too (as one tick): a
        // caller of high priority that spun through it would keep every
        // thread below it off the CPU meanwhile.
        if (remaining > 0) {
            port_interrupt_after_ticks(remaining / 32 > 0 ? (uint32_t)(remaining / 32) : 1);
            port_idle_until_interrupt();
        }
        remaining = (int64_t)(end - get_raw_subticks());
    }
    return true;
}

void ql_hal_delay_ms(uint32_t delay_ms) {
    supervisor_wait_ms(delay_ms, SUPERVISOR_WAIT_IN_PROGRAM);
}

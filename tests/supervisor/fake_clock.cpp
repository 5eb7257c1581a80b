// A port whose clock the tick tests drive: raw ticks from a sub-tick count,
// an idle wait that jumps to the asked-for wake-up, and counts of what the
// supervisor asked.
#include "tests/supervisor/fake_clock.h"

#include "supervisor/port.h"

uint64_t clock_subticks;
int idles;
int background_tasks;
int tick_enables;
int tick_disables;
int filesystem_ticks;
int filesystem_backgrounds;

namespace {
uint32_t wake_after_ticks;
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    if (subticks != nullptr) {
        *subticks = (uint8_t)(clock_subticks % 32);
    }
    return clock_subticks / 32;
}

void port_interrupt_after_ticks(uint32_t ticks) {
    if (wake_after_ticks == 0 || ticks < wake_after_ticks) {
        wake_after_ticks = ticks;
    }
}

void port_idle_until_interrupt(void) {
    idles++;
    clock_subticks += (uint64_t)wake_after_ticks * 32;
    wake_after_ticks = 0;
}

void port_wake_main_task(void) {
}

// No end is asked for on the host.
bool port_board_end_requested(void) {
    return false;
}

// Each background pass lets a quarter tick pass.
void port_background_task(void) {
    background_tasks++;
    clock_subticks += 8;
}

void port_enable_tick(void) {
    tick_enables++;
}

void port_tick_wanted(void) {
}

void port_disable_tick(void) {
    tick_disables++;
}

void port_start_background_tick(void) {
}
void port_finish_background_tick(void) {
}
void port_background_tick(void) {
}

void filesystem_tick(void) {
    filesystem_ticks++;
}
void filesystem_ticks_skipped(uint64_t ticks) {
    filesystem_ticks += (int)ticks;
}

// The display stream's pass countdown has no stream here.
void display_stream_tick(void) {
}

void filesystem_background(void) {
    filesystem_backgrounds++;
}

// The port's raw tick source on the core runner: the host's monotonic clock,
// counted from its first reading, in the board's 1/1024-second ticks with
// their 1/32768-second remainder.  The supervisor's time base
// (supervisor/shared/clock.cpp) reads it as it reads the board's.
#include <time.h>

#include "supervisor/port.h"

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    static uint64_t start_ns;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t now_ns = (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
    if (start_ns == 0) {
        start_ns = now_ns;
    }
    uint64_t elapsed_ns = now_ns - start_ns;
    // Whole seconds and the rest apart, so the product cannot overflow.
    uint64_t all_subticks = elapsed_ns / 1000000000u * 32768 + elapsed_ns % 1000000000u * 32768 / 1000000000u;
    if (subticks != nullptr) {
        *subticks = (uint8_t)(all_subticks % 32);
    }
    return all_subticks / 32;
}

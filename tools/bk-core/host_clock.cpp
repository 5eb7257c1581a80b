// The supervisor's clocks on the core runner: the host's monotonic clock,
// counted from its first reading.
#include <time.h>

#include "supervisor/shared/tick.h"

static uint64_t host_ms(void) {
    static uint64_t start_ms;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t now_ms = (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
    if (start_ms == 0) {
        start_ms = now_ms - 1;
    }
    return now_ms - start_ms;
}

uint64_t supervisor_ticks_ms64(void) {
    return host_ms();
}

uint32_t supervisor_ticks_ms32(void) {
    return (uint32_t)host_ms();
}

ql_obj_t supervisor_ticks_ms(void) {
    return QL_OBJ_NEW_SMALL_INT((ql_int_t)((host_ms() - 65536) & ((1u << 29) - 1)));
}

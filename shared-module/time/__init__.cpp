// The time module's clocks over the supervisor's tick counter and the port's
// raw ticks of 1/1024 s with their 1/32768-second sub-ticks.
#include "shared-bindings/time/__init__.h"

#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

uint64_t common_hal_time_monotonic_ms(void) {
    return supervisor_ticks_ms64();
}

// 976562.5 ns per tick exactly (10^9 per 1024 ticks), and 30518 ns per
// sub-tick rounded: the value never decreases from one reading to the next.
uint64_t common_hal_time_monotonic_ns(void) {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return 976562 * ticks + (ticks >> 1) + 30518 * (uint64_t)subticks;
}

void common_hal_time_delay_ms(uint32_t delay_ms) {
    ql_hal_delay_ms(delay_ms);
}

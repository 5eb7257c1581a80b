// The supervisor's time base: milliseconds from the port's 1/1024-second
// raw ticks.  It asks nothing else of the port, so every program that has a
// raw tick source (the board, the core runner on the host clock, a test's
// driven clock) shares it.
#include "py/obj.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

uint64_t supervisor_ticks_ms64(void) {
    return port_get_raw_ticks(nullptr) * 1000 / 1024;
}

uint32_t supervisor_ticks_ms32(void) {
    return (uint32_t)supervisor_ticks_ms64();
}

ql_obj_t supervisor_ticks_ms(void) {
    return QL_OBJ_NEW_SMALL_INT((ql_int_t)((supervisor_ticks_ms64() - 65536) & ((1u << 29) - 1)));
}

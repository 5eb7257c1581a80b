// The port services of the supervisor's unit tests.
#include "tests/supervisor/fake_port.h"

#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

uint32_t fake_ms;
int fake_wakeups;
int fake_background_tasks;

void port_wake_main_task(void) {
    fake_wakeups++;
}

void port_background_task(void) {
    fake_background_tasks++;
}

// The whole clock is the fake one, so the host's never joins the link.
uint32_t supervisor_ticks_ms32(void) {
    return fake_ms;
}

uint64_t supervisor_ticks_ms64(void) {
    return fake_ms;
}

ql_obj_t supervisor_ticks_ms(void) {
    return QL_OBJ_NEW_SMALL_INT((ql_int_t)((fake_ms - 65536) & ((1u << 29) - 1)));
}

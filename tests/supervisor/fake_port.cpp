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

uint32_t supervisor_ticks_ms32(void) {
    return fake_ms;
}

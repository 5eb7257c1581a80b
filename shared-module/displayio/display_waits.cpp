// The one rule for when a display's waits give way (display_waits.h).
#include "shared-module/displayio/display_waits.h"

#include "py/runtime.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/tick.h"

// It is the bracket, not vm_is_running(), that tells the supervisor's waits
// from the program's: the supervisor clears that flag before some clean-ups
// and after others.
bool displayio_wait_gives_way(void) {
    if (ql_hal_is_interrupted()) {
        return true;
    }
    displayio_supervisor_work_t &work = displayio_supervisor_work;
    if (vm_is_running() && !work.active) {
        return false;
    }
    if (serial_bytes_available() != 0 || autoreload_pending()) {
        return true;
    }
    if (!work.active) {
        return false;
    }
    uint64_t now = supervisor_ticks_ms64();
    if (work.deadline == 0) {
        work.deadline = now + DISPLAYIO_SUPERVISOR_WAIT_MS;
    }
    return now >= work.deadline;
}

bool displayio_wait_turn(void) {
    if (displayio_wait_gives_way()) {
        return false;
    }
    ql_hal_delay_ms(1);
    return true;
}

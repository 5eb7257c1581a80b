// Why user code runs; kept across soft reboots.
#include "supervisor/shared/run_reason.h"

namespace {
supervisor_run_reason_t run_reason = RUN_REASON_STARTUP;
}

supervisor_run_reason_t supervisor_get_run_reason(void) {
    return run_reason;
}

void supervisor_set_run_reason(supervisor_run_reason_t reason) {
    run_reason = reason;
}

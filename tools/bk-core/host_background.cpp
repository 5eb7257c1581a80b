// Background work on the host: there is none, but its turns are counted.
// An object of its own, so that a program linking the supervisor's callback
// queue gets that one instead.
#include "tools/bk-core/core_host.h"

#include "py/port.h"

static size_t background_runs;

size_t core_host_background_runs(void) {
    return background_runs;
}

void background_callback_run_all(void) {
    ++background_runs;
}

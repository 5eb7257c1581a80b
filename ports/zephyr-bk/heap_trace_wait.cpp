// The collected heap's pause after each of its trace counter samples: one
// microsecond of simulated time, so that successive samples carry distinct
// times.  (Only called while the trace writer runs.)
#include "platform/kernel.h"

void ql_heap_trace_busy_wait(void) {
    z_impl_k_busy_wait(1);
}

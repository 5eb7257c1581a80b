// The collected heap's samples on the trace: its use in bytes on the VM heap
// track, then one microsecond of simulated time, so that successive samples
// carry distinct times.  (Only called while the trace writer runs.)
#include "platform/kernel.h"
#include "py/port.h"
#include "zephyr/subsys/tracing/perfetto/perfetto.h"

void ql_port_trace_heap_used(size_t bytes) {
    perfetto_emit_counter(PERFETTO_UUID_VM_HEAP, (int64_t)bytes);
    z_impl_k_busy_wait(1);
}

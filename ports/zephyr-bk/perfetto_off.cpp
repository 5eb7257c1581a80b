// The trace writer's entry points while the board has none (issue 24 brings
// it): tracing is never active, so the heap counters are not emitted.
#include <cstdint>

bool perfetto_start(void) {
    return false;
}

void perfetto_emit_counter(uint64_t track_uuid, int64_t value) {
}

void ql_heap_trace_busy_wait(void) {
}

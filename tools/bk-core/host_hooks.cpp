// The port's and the supervisor's hooks on the host: no interrupts to mask,
// no trace, and a fault ends the process.
#include <cstdio>
#include <cstdlib>

#include "py/port.h"
#include "py/runtime.h"

void common_hal_mcu_disable_interrupts(void) {}
void common_hal_mcu_enable_interrupts(void) {}
void ql_keyboard_interrupt_wake(void) {}
// SIGINT makes its exception pending from the signal handler itself.
void ql_port_take_loop_input(void) {}
bool ql_port_stop_said_by_the_end(void) {
    return false;
}
// One thread runs all Python code here.
ql_obj_t ql_port_pending_for_thread(ql_obj_t pending) {
    return pending;
}
void ql_port_pending_reached(void) {}
// The host has no readiness notices: select's wait keeps looking in a loop.
void ql_port_poll_idle(const ql_poll_wait_t *, size_t, ql_uint_t) {}
bool stack_ok(void) {
    return ql_cstack_has_room(0);
}
void assert_heap_ok(void) {}

void reset_into_safe_mode(int reason) {
    fprintf(stderr, "fatal: safe mode reason %d\n", reason);
    abort();
}

// --- tracing: off -------------------------------------------------------------------

bool perfetto_start(void) {
    return false;
}
void ql_port_trace_heap_used(size_t) {}

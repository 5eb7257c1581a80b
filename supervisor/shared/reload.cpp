// Auto-reload: the first change of a quiet period stops the running program
// (the reload exception); the run loop starts it again once the changes have
// been quiet for more than 750 ms.
#include "supervisor/shared/reload.h"

#include <atomic>

#include "py/objexcept.h"
#include "py/qlstate.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

namespace {
constexpr uint32_t kQuietMs = 750;

bool autoreload_enabled;
uint32_t autoreload_suspended;
// Milliseconds stamp of the last change; 0 means none is pending, so a
// change at 0 is stamped 1.
volatile uint32_t last_autoreload_trigger;
int reload_holds;
std::atomic<bool> reload_asked_in_hold;
} // namespace

void autoreload_enable(void) {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}

void autoreload_disable(void) {
    autoreload_enabled = false;
}

bool autoreload_is_enabled(void) {
    return autoreload_enabled;
}

void autoreload_suspend(uint32_t mask) {
    autoreload_suspended |= mask;
}

void autoreload_resume(uint32_t mask) {
    autoreload_suspended &= ~mask;
}

void autoreload_reset(void) {
    last_autoreload_trigger = 0;
}

bool autoreload_pending(void) {
    return last_autoreload_trigger != 0;
}

void autoreload_trigger(void) {
    if (!autoreload_enabled || autoreload_suspended != 0) {
        return;
    }
    uint32_t previous = last_autoreload_trigger;
    uint32_t now = supervisor_ticks_ms32();
    last_autoreload_trigger = now == 0 ? 1 : now;
    if (previous == 0) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_ready(void) {
    uint32_t stamp = last_autoreload_trigger;
    if (stamp == 0 || autoreload_suspended != 0) {
        return false;
    }
    uint32_t now = supervisor_ticks_ms32();
    uint32_t quiet = now >= stamp ? now - stamp : now + (0xFFFFFFFFu - stamp);
    return quiet > kQuietMs;
}

void reload_stop_program(void) {
    ql_obj_exception_t *reload = &QL_STATE_VM(ql_reload_exception);
    reload->traceback = const_cast<ql_obj_traceback_t *>(&ql_const_empty_traceback_obj);
    __atomic_store_n(&QL_STATE_THREAD(ql_pending_exception), QL_OBJ_FROM_PTR(reload), __ATOMIC_SEQ_CST);
    port_wake_main_task();
}

void reload_initiate(supervisor_run_reason_t run_reason) {
    supervisor_set_run_reason(run_reason);
    if (reload_holds != 0) {
        reload_asked_in_hold = true;
        return;
    }
    reload_stop_program();
}

void reload_hold(void) {
    ++reload_holds;
}

bool reload_release(void) {
    if (--reload_holds != 0) {
        return false;
    }
    return reload_asked_in_hold.exchange(false);
}

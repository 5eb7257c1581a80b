// The watchdog's soft-reset rule.
#include "shared-bindings/watchdog/__init__.h"

#include "py/modulehooks.h"
#include "py/qlstate.h"
#include "common-hal/watchdog/WatchDogTimer.h"
#include "shared-bindings/watchdog/WatchDogTimer.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/shared/run_loop.h"

void watchdog_reset(void) {
    watchdog_watchdogtimer_obj_t *self = &common_hal_mcu_watchdogtimer_obj;
    if (common_hal_watchdog_get_mode(self) == WATCHDOGMODE_RESET) {
        ql_obj_t exception = pyexec_result()->exception;
        if (exception != QL_OBJ_NULL && exception != QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception)) &&
            exception != QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception))) {
            return;
        }
    }
    common_hal_watchdog_reset(self);
}

// The run's end holds the countdown, so that no timeout resets the board or
// raises in the middle of the closes of the run's files; the rule above then
// either stops the watchdog or leaves it held, to count again once the
// clean-up is over.
namespace {

void watchdog_run_end(void) {
    common_hal_watchdog_pause(&common_hal_mcu_watchdogtimer_obj);
}

void watchdog_cleaned(void) {
    common_hal_watchdog_resume(&common_hal_mcu_watchdogtimer_obj);
}

} // namespace

QL_REGISTER_MODULE_HOOKS(watchdog, .run_end = watchdog_run_end, .reset = watchdog_reset, .cleaned = watchdog_cleaned,
                         .gc = watchdog_gc_collect);

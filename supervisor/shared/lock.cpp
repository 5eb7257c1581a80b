// The one-byte supervisor lock.
#include "supervisor/shared/lock.h"

#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/background_callback.h"

// Tests and sets the lock byte with interrupts off, so no interrupt handler can take it between
// the test and the store; acquiring repeats that attempt, running background callbacks after each
// failure.
bool supervisor_try_lock(supervisor_lock_t *lock) {
    bool taken = false;
    common_hal_mcu_disable_interrupts();
    if (!*lock) {
        *lock = 1;
        taken = true;
    }
    common_hal_mcu_enable_interrupts();
    return taken;
}

void supervisor_acquire_lock(supervisor_lock_t *lock) {
    while (!supervisor_try_lock(lock)) {
        background_callback_run_all();
    }
}

void supervisor_release_lock(supervisor_lock_t *lock) {
    common_hal_mcu_disable_interrupts();
    *lock = 0;
    common_hal_mcu_enable_interrupts();
}

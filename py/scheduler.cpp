// Pending events: exceptions made pending from interrupt context (the
// interrupt character, a reload request) and raised at the next check.
#include "py/loopcheck.h"
#include "py/objexcept.h"
#include "py/nlr.h"
#include "py/qlstate.h"
#include "py/port.h"
#include "py/runtime.h"

void ql_sched_keyboard_interrupt(void) {
    ql_obj_exception_t *kbd = &QL_STATE_VM(ql_kbd_exception);
    kbd->traceback = const_cast<ql_obj_traceback_t *>(&ql_const_empty_traceback_obj);
    __atomic_store_n(&QL_STATE_THREAD(ql_pending_exception), QL_OBJ_FROM_PTR(kbd), __ATOMIC_SEQ_CST);
    // A native loop whose units are long (a call per item) sees it at its
    // next unit, not after thousands.
    ql_loop_check_soon();
    ql_keyboard_interrupt_wake();
}

void ql_pending_put_back(ql_obj_t exc) {
    if (exc == QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception))) {
        __atomic_store_n(&QL_STATE_THREAD(ql_pending_exception), exc, __ATOMIC_SEQ_CST);
        return;
    }
    // Into an empty slot only: the test and the write are one step, as an
    // interrupt or the board's end may arrive between them.
    ql_obj_t none = QL_OBJ_NULL;
    __atomic_compare_exchange_n(&QL_STATE_THREAD(ql_pending_exception), &none, exc, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
}

void ql_handle_pending(ql_handle_pending_behaviour_t behavior) {
    if (behavior == QL_HANDLE_PENDING_CALLBACKS_ONLY) {
        return;
    }
    if (QL_STATE_THREAD(ql_pending_exception) == QL_OBJ_NULL) {
        return;
    }
    // With no handler to jump to (a traceback printed at the top level, the
    // clean-up after a run) an exception to raise stays pending for its
    // owner: the jump would end the board.
    if (behavior == QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS && QL_STATE_THREAD(nlr_top) == nullptr) {
        return;
    }
    // Re-read and clear with interrupts off, so that an exception written
    // between the test and the clear is not lost.
    common_hal_mcu_disable_interrupts();
    const ql_obj_t seen = QL_STATE_THREAD(ql_pending_exception);
    if (ql_exception_is_pending_kind(seen)) {
        // Not every thread may take the program's interrupt: one that runs
        // code for the program in the background raises its own end and
        // leaves the interrupt for the program.
        const ql_obj_t instead = ql_port_pending_for_thread(seen);
        if (instead != seen) {
            common_hal_mcu_enable_interrupts();
            if (instead != QL_OBJ_NULL && behavior == QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
                nlr_jump(instead);
            }
            return;
        }
    }
    // The slot is written from interrupt context (and, on the core runner,
    // from a signal handler): take and clear it in one atomic step.
    ql_obj_t obj = __atomic_exchange_n(&QL_STATE_THREAD(ql_pending_exception), QL_OBJ_NULL, __ATOMIC_SEQ_CST);
    if (obj != QL_OBJ_NULL) {
        // A block device's exception that waited here for the program
        // (extmod/vfs_fat_diskio.cpp) is reported now: the volume call it
        // failed keeps it no longer, or a later failing call would raise it
        // a second time.
        if (obj == QL_STATE_VM(vfs_device_exception)) {
            QL_STATE_VM(vfs_device_exception) = QL_OBJ_NULL;
        }
        if (behavior == QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
            common_hal_mcu_enable_interrupts();
            nlr_jump(obj);
        }
    }
    common_hal_mcu_enable_interrupts();
}

uint32_t ql_loop_work_left = QL_LOOP_WORK_PER_CHECK;

void ql_loop_check(void) {
    ql_port_take_loop_input();
    ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
}

void ql_event_handle_nowait(void) {
    background_callback_run_all();
    ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
}

void ql_event_wait_indefinite(void) {
    ql_event_handle_nowait();
}

void ql_event_wait_ms(ql_uint_t timeout_ms) {
    (void)timeout_ms;
    ql_event_handle_nowait();
}

bool ql_hal_is_interrupted(void) {
    return QL_STATE_THREAD(ql_pending_exception) != QL_OBJ_NULL;
}

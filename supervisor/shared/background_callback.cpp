// The queue of background callbacks.  Interrupt handlers and timers link
// records in (with interrupts disabled); the main thread takes the whole
// queue at a safe point and runs it, one callback at a time, never nested.
//
// A callback that raises does not break the queue: each one runs under its
// own exception handler, so the rest of the pass still runs, every record
// is unlinked and re-queueable and the hold is released.  Its exception ends
// that callback's work and nothing else: whoever gave the queue its turn (a
// sleep, a print, the interpreter's pending check) has nothing to do with
// it, so it is a line on the console, never raised there.  A keyboard
// interrupt or a reload request stays pending for the program.
#include "supervisor/background_callback.h"

#include <cstring>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/qlprint.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port.h"

namespace {
background_callback_t *volatile callback_head;
background_callback_t *volatile callback_tail;
int background_prevention_count;
// Cleared on a thread of its own that runs Python code (the audio output's).
thread_local bool runs_here = true;
// Set, on the thread that runs them, while the callbacks run.
thread_local bool callbacks_running;
// The last callback run on the main thread found nothing to do, and no
// pass began since.
bool last_was_quiet;

// Errors waiting for the main thread to report them, oldest first.  Each
// failing piece of work stops after its error, so one pass of the audio
// output adds at most one per source it pulls: the room covers a mixer's
// every voice.  An error beyond it is not reported; its work still stops.
constexpr size_t kMaxLateErrors = 256;
ql_obj_t late_errors[kMaxLateErrors];
size_t late_error_count;
background_callback_t late_error_callback;

// Takes the oldest waiting error, QL_OBJ_NULL when none waits.
ql_obj_t take_late_error() {
    common_hal_mcu_disable_interrupts();
    ql_obj_t exc = QL_OBJ_NULL;
    if (late_error_count != 0) {
        exc = late_errors[0];
        late_error_count--;
        memmove(&late_errors[0], &late_errors[1], late_error_count * sizeof(late_errors[0]));
        late_errors[late_error_count] = QL_OBJ_NULL;
    }
    common_hal_mcu_enable_interrupts();
    return exc;
}

void report_late_errors(void *) {
    for (ql_obj_t exc; (exc = take_late_error()) != QL_OBJ_NULL;) {
        background_callback_report_error(exc);
    }
}

void run_one(background_callback_fun fun, void *data) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fun(data);
        nlr_pop();
    } else {
        background_callback_report_error(nlr.ret_val);
    }
}
} // namespace

void background_callback_report_error(ql_obj_t exc) {
    if (ql_exception_is_pending_kind(exc)) {
        // Raised again in the program, it starts a traceback of its own:
        // the frames it left on its way here are the background work's (a
        // source's read code on the output's thread), not the program's.
        ql_obj_exception_clear_traceback(exc);
        ql_pending_put_back(exc);
        return;
    }
    ql_cprintf(&ql_plat_print, QL_MSG(background_work_failed));
    ql_obj_print_exception_message(&ql_plat_print, exc);
}

void background_callback_report_error_later(ql_obj_t exc) {
    common_hal_mcu_disable_interrupts();
    if (late_error_count < kMaxLateErrors) {
        late_errors[late_error_count++] = exc;
    }
    common_hal_mcu_enable_interrupts();
    background_callback_add(&late_error_callback, report_late_errors, nullptr);
}

bool background_callback_pending(const background_callback_t *cb) {
    return cb->prev != nullptr || callback_head == cb;
}

void background_callback_add_core(background_callback_t *cb) {
    common_hal_mcu_disable_interrupts();
    if (background_callback_pending(cb)) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    cb->next = nullptr;
    cb->prev = callback_tail;
    if (callback_tail != nullptr) {
        callback_tail->next = cb;
    } else {
        callback_head = cb;
    }
    callback_tail = cb;
    common_hal_mcu_enable_interrupts();
    port_wake_main_task();
}

void background_callback_not_on_this_thread(void) {
    runs_here = false;
}

bool background_callback_runs_here(void) {
    return runs_here;
}

bool background_callback_running(void) {
    return callbacks_running;
}

bool background_callback_ready(void) {
    return callback_head != nullptr && background_prevention_count == 0;
}

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
}

void background_callback_quiet(void) {
    last_was_quiet = true;
}

bool background_callback_take_quiet(void) {
    bool quiet = last_was_quiet;
    last_was_quiet = false;
    return quiet;
}

void background_callback_run_all(void) {
    // Every pass starts from work done: the caller may have changed what
    // the last quiet callback looked at.
    if (runs_here) {
        last_was_quiet = false;
    }
    gc_helper_scrub_dead_stack_if_due();
    port_background_task();
    // The callbacks are the main thread's work.  Another thread running
    // Python code (a sound source's read on the audio output's thread) may
    // be inside a call that work must not start under (a FAT call), and, of
    // higher priority, would take every pass the main thread is woken for.
    if (callback_head == nullptr || !runs_here) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count != 0) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    background_callback_t *cb = callback_head;
    callback_head = nullptr;
    callback_tail = nullptr;
    background_prevention_count = 1;
    callbacks_running = true;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        common_hal_mcu_enable_interrupts();
        last_was_quiet = false;
        if (fun != nullptr) {
            run_one(fun, data);
        }
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    callbacks_running = false;
    background_prevention_count--;
    common_hal_mcu_enable_interrupts();
}

void background_callback_prevent(void) {
    common_hal_mcu_disable_interrupts();
    background_prevention_count++;
    common_hal_mcu_enable_interrupts();
}

void background_callback_allow(void) {
    common_hal_mcu_disable_interrupts();
    background_prevention_count--;
    common_hal_mcu_enable_interrupts();
}

void background_callback_reset(void) {
    // The errors still waiting lie on the collected heap, which goes next.
    report_late_errors(nullptr);
    common_hal_mcu_disable_interrupts();
    background_callback_t *new_head = nullptr;
    background_callback_t *new_tail = nullptr;
    background_callback_t *cb = callback_head;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        if (!gc_ptr_on_heap(cb) && !gc_ptr_on_heap(cb->data)) {
            cb->prev = new_tail;
            if (new_tail != nullptr) {
                new_tail->next = cb;
            } else {
                new_head = cb;
            }
            new_tail = cb;
        }
        cb = next;
    }
    callback_head = new_head;
    callback_tail = new_tail;
    background_prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

void background_callback_gc_collect(void) {
    for (background_callback_t *cb = callback_head; cb != nullptr; cb = cb->next) {
        gc_collect_ptr(cb->data);
    }
    gc_collect_root(late_errors, late_error_count);
}

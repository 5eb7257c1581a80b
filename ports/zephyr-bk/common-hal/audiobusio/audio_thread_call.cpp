// Interpreter calls from the audio thread, with that thread's handler chain
// and stack bounds in place of the main thread's.
//
// Code a call runs may wait (a sleep, a device, a lock): the thread gives up
// the CPU in the middle of the call, and the main thread, of lower priority,
// runs until the wait ends and the audio thread takes the CPU back.  Each thread's outermost call therefore
// keeps the interpreter state of the rest of the board aside, and the
// thread's switch hook exchanges it with the thread's own whenever the
// thread gives up the CPU or gets it back, so every thread runs with its own
// handler chain, stack bounds and running code's globals.  A collection
// made meanwhile by another thread marks what the suspended call holds.
#include "common-hal/audiobusio/audio_thread_call.h"

#include <utility>

#include "platform/kernel.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/pystack.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"

namespace {

// The stack check's margin below the top of the thread's stack.
constexpr size_t kStackMargin = 8192;
// The most of a thread's stack a call's frame stack takes (threads have a
// host stack of at least 256 KiB).
constexpr size_t kMaxCallFrames = 16384;

// The part of the interpreter's state that belongs to the code running on
// one thread, with the exception a block device raised inside a FAT call
// of that code (kept until the call reports it: another thread's FAT call
// on another volume may run meanwhile).  A pending exception (Ctrl-C, the
// board's end) and the collector's lock are the board's, and stay where
// they are.
struct thread_state {
    char *stack_top;
    ql_uint_t stack_limit;
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *callback_top;
    ql_ptr<ql_obj_dict_t> dict_locals;
    ql_ptr<ql_obj_dict_t> dict_globals;
    ql_obj_t stop_iteration_arg;
    ql_obj_t vfs_device_exception;
};

thread_state current_state() {
    return {QL_STATE_THREAD(stack_top),
            QL_STATE_THREAD(stack_limit),
            QL_STATE_THREAD(pystack_start),
            QL_STATE_THREAD(pystack_end),
            QL_STATE_THREAD(pystack_cur),
            QL_STATE_THREAD(nlr_top),
            QL_STATE_THREAD(nlr_jump_callback_top),
            QL_STATE_THREAD(dict_locals),
            QL_STATE_THREAD(dict_globals),
            QL_STATE_THREAD(stop_iteration_arg),
            QL_STATE_VM(vfs_device_exception)};
}

void set_current_state(const thread_state &state) {
    QL_STATE_THREAD(stack_top) = state.stack_top;
    QL_STATE_THREAD(stack_limit) = state.stack_limit;
    QL_STATE_THREAD(pystack_start) = state.pystack_start;
    QL_STATE_THREAD(pystack_end) = state.pystack_end;
    QL_STATE_THREAD(pystack_cur) = state.pystack_cur;
    QL_STATE_THREAD(nlr_top) = state.nlr_top;
    QL_STATE_THREAD(nlr_jump_callback_top) = state.callback_top;
    QL_STATE_THREAD(dict_locals) = state.dict_locals;
    QL_STATE_THREAD(dict_globals) = state.dict_globals;
    QL_STATE_THREAD(stop_iteration_arg) = state.stop_iteration_arg;
    QL_STATE_VM(vfs_device_exception) = state.vfs_device_exception;
}

// A thread's outermost call.  While the thread runs, `aside` is the state
// of the rest of the board; while it waits, `aside` is the call's own.
struct outer_call {
    k_tid_t thread;
    thread_state aside;
    outer_call *next;
    bool running;    // the call's thread holds the CPU
    bool cancelled;  // the call's owner asked its code to end
    // Made on the program's own thread (a play() priming the output): its
    // code is the program's, which the board's end stops as the program.
    bool on_program_thread;
    // A consumer dropped the input whose pull the code runs in: the code
    // ends down to that pull, and the call goes on.
    bool input_dropped;
    // From then on a cancelled call's code is raised SystemExit at each of
    // its checks, not only when its thread takes the CPU back.
    k_timepoint_t every_check;
    // When (in cycles) the call's thread last took the CPU back or ended a
    // wait: code that has run a tick since gives the other threads a turn.
    uint64_t ran_from;
};

// The time a cancelled call's code has to end of itself (a handler that
// reports the end and returns) before each check raises the end again.
constexpr k_timeout_t kCancelGrace = K_MSEC(10);
// Code on a thread of its own (a source's read on the output's thread, of
// higher priority than the program's) that runs this long without a wait
// gives the CPU up for a tick: code that never waits would otherwise keep
// the program and the main thread's background work (the web service, the
// display, the consoles) off the CPU for as long as it runs.
constexpr uint64_t kTurnCycles = CONFIG_SYS_CLOCK_HW_CYCLES_PER_SEC / 100;
constexpr k_timeout_t kGiveWay = K_TICKS(1);
// Posted by a cancel, to end the turn its call's thread is giving away.
K_EVENT_DEFINE(give_way_end);

outer_call *outer_calls;
thread_local uint32_t call_depth;
// A reset is under way on the program's thread: no code starts on a thread
// of its own until the board restarts.
bool beside_refused;
// The calling thread's outermost call, while it is under way.
thread_local outer_call *thread_call;

// What a cancelled call's code raises at its next check: a BaseException,
// so code that catches Exception unwinds too.  The call that ends with it
// answers false and stores nothing: the owner asked for the end.
ql_obj_exception_t cancel_exception;

ql_obj_t cancel_obj() {
    return QL_OBJ_FROM_PTR(&cancel_exception);
}

// The pending slot is the board's, but a cancel belongs to one thread: it
// is pending only while that thread runs, and raised again each time the
// thread takes the CPU back until the call has ended, and after a short
// grace also at each of its code's checks (no wait outlasts the grace), so
// no handler that catches it and waits or spins keeps the call, and the
// program's call waiting for it, from ending.
void place_cancel(const outer_call *call) {
    volatile ql_obj_t &pending = QL_STATE_THREAD(ql_pending_exception);
    if (call->running) {
        if (pending == QL_OBJ_NULL) {
            ql_obj_exception_clear_traceback(cancel_obj());
            pending = cancel_obj();
        }
    } else if (pending == cancel_obj()) {
        pending = QL_OBJ_NULL;
    }
}

bool ending(const outer_call *call) {
    return call->cancelled || call->input_dropped;
}

void cancel(outer_call *call, bool input_only = false, k_timeout_t grace = kCancelGrace) {
    if (cancel_exception.base.type == nullptr) {
        ql_obj_exception_initialize0(&cancel_exception, &ql_type_SystemExit);
    }
    const k_timepoint_t every_check = sys_timepoint_calc(grace);
    if (!ending(call) || sys_timepoint_cmp(every_check, call->every_check) < 0) {
        call->every_check = every_check;
    }
    if (input_only) {
        call->input_dropped = true;
    } else {
        call->cancelled = true;
    }
}

// A wait of cancelled calls' code (a sleep, a turn given away) ends now and
// finds the cancel when the thread runs.  The wake may run that thread at
// once, which may end its call: the caller holds no call record across it.
void wake_cancelled() {
    k_event_post(&give_way_end, 1);
    port_wake_main_task();
}

// Gives the other threads the CPU for a tick, unless the caller holds a
// lock another thread's code could need (interrupts, the scheduler, the
// collector).  A cancel ends the turn at once.
void give_way(outer_call *call) {
    const k_thread *self = k_current_get();
    if (self->irq_locked != 0 || self->sched_locked != 0 || gc_is_locked()) {
        return;
    }
    k_event_clear(&give_way_end, 1);
    if (!ending(call)) {
        k_event_wait(&give_way_end, 1, false, kGiveWay);
    }
    call->ran_from = k_cycle_get_64();
}

void exchange_state(void *ctx) {
    auto call = static_cast<outer_call *>(ctx);
    thread_state running = current_state();
    set_current_state(call->aside);
    call->aside = running;
    call->running = !call->running;
    if (call->running) {
        call->ran_from = k_cycle_get_64();
    }
    if (ending(call)) {
        place_cancel(call);
    }
}

} // namespace

bool audio_thread_call(void (*fn)(void *ctx), void *ctx, ql_obj_t *error) {
    // Once the board's end is asked for, no new code starts here, as if
    // each call were cancelled at once: code that starts device work at
    // every pull (a source's read that writes a card) would otherwise keep
    // a device call under way, which the end waits for, until the end's
    // limit.  What already runs ends as before.  A reset the program's
    // thread carries out does the same to the other threads' code.
    if (call_depth == 0 &&
        (port_board_end_requested() || (beside_refused && !background_callback_runs_here()))) {
        return false;
    }
    k_tid_t thread = k_current_get();
    const thread_state saved = current_state();
    outer_call outer = {thread, saved, outer_calls, true, false, background_callback_runs_here(), false, {},
                        k_cycle_get_64()};
    // The outermost call's frame stack is its own, of the program's size up
    // to a part of the thread's stack, and on that stack: frames another
    // thread pushes and pops while this call waits never interleave with
    // its own.
    size_t frames_size = (size_t)(saved.pystack_end - saved.pystack_start);
    if (frames_size > kMaxCallFrames) {
        frames_size = kMaxCallFrames;
    }
    if (call_depth++ == 0) {
        if (frames_size != 0) {
            auto frames = static_cast<uint8_t *>(__builtin_alloca(frames_size));
            ql_pystack_init(frames, frames + frames_size);
        }
        outer_calls = &outer;
        thread_call = &outer;
        k_thread_switch_hook_set(thread, exchange_state, &outer);
        // This code may change what the last quiet pass looked at: a tick
        // resting while the main task waits comes back, and the next wait
        // rests only on a pass after the call.
        if (!outer.on_program_thread) {
            port_tick_wanted();
        }
    }

    char top;
    const k_thread_stack_info &stack = thread->stack_info;
    QL_STATE_THREAD(stack_top) = &top;
    QL_STATE_THREAD(stack_limit) = (ql_uint_t)((size_t)(&top - (char *)stack.start) - kStackMargin);
    QL_STATE_THREAD(nlr_top) = nullptr;
    QL_STATE_THREAD(nlr_jump_callback_top) = nullptr;
    QL_STATE_VM(vfs_device_exception) = QL_OBJ_NULL;

    bool ok = true;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn(ctx);
        nlr_pop();
    } else {
        if (nlr.ret_val != cancel_obj()) {
            *error = nlr.ret_val;
        }
        ok = false;
    }

    if (--call_depth == 0) {
        if (!outer.on_program_thread) {
            port_tick_wanted();
        }
        // What the rest of the board did while the call waited is its
        // state now, not what it was when the call began.
        k_thread_switch_hook_set(thread, nullptr, nullptr);
        thread_call = nullptr;
        outer_call **link = &outer_calls;
        while (*link != &outer) {
            link = &(*link)->next;
        }
        *link = outer.next;
        if (QL_STATE_THREAD(ql_pending_exception) == cancel_obj()) {
            QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_NULL;
        }
        set_current_state(outer.aside);
    } else {
        set_current_state(saved);
    }
    return ok;
}

bool audio_thread_call_beside(void) {
    for (const outer_call *call = outer_calls; call != nullptr; call = call->next) {
        if (!call->on_program_thread) {
            return true;
        }
    }
    return false;
}

namespace {

// Ctrl-C or a reload the program takes, or is about to take, ends the code
// the other threads run for it (their sources' reads) too, as it would had
// one of them seen it first: the interrupt reaches the program once, and the
// sounds stop, whichever thread sees it first.  That code has no grace: had
// it run while the interrupt was pending, each of its checks would have
// ended it.
void cancel_other_calls(const outer_call *call) {
    bool cancelled = false;
    for (outer_call *other = outer_calls; other != nullptr; other = other->next) {
        if (other != call && !other->cancelled) {
            cancel(other, false, K_NO_WAIT);
            cancelled = true;
        }
    }
    if (cancelled) {
        wake_cancelled();
    }
}

bool cancel_on(k_tid_t thread, bool input_only) {
    for (outer_call *call = outer_calls; call != nullptr; call = call->next) {
        if (call->thread == thread && thread != k_current_get()) {
            cancel(call, input_only);
            wake_cancelled();
            return true;
        }
    }
    return false;
}

} // namespace

bool audio_thread_call_cancel(k_tid_t thread) {
    return cancel_on(thread, false);
}

bool audio_thread_call_cancel_input(k_tid_t thread) {
    return cancel_on(thread, true);
}

bool audio_thread_call_input_ended(void) {
    outer_call *call = thread_call;
    if (call == nullptr) {
        return false;
    }
    call->input_dropped = false;
    if (call->cancelled) {
        return true;
    }
    if (QL_STATE_THREAD(ql_pending_exception) == cancel_obj()) {
        QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_NULL;
    }
    return false;
}

void audio_thread_call_check(void) {
    outer_call *call = thread_call;
    if (background_callback_runs_here()) {
        if (ql_exception_is_pending_kind(QL_STATE_THREAD(ql_pending_exception))) {
            cancel_other_calls(call);
        }
        return;
    }
    if (call == nullptr) {
        return;
    }
    // The turn is given before the pending exception is looked at: one the
    // main thread made pending meanwhile is raised in this code next.
    if (!ending(call) && k_cycle_get_64() - call->ran_from >= kTurnCycles) {
        give_way(call);
    }
    // Seen first here, it is still the program's: it stays in the slot for
    // the program, and the code is asked to end, as by a cancel.
    if (ql_exception_is_pending_kind(QL_STATE_THREAD(ql_pending_exception)) && !call->cancelled) {
        cancel(call);
    }
    if (ending(call) && sys_timepoint_expired(call->every_check)) {
        place_cancel(call);
    }
}

// Every check of a pending exception passes here (the interpreter's, and
// each device wait's that ends early for Ctrl-C): the code of a call on a
// thread of its own never takes the program's interrupt or reload, which
// stays pending until the program takes it where it is.  The code ends as
// by a cancel instead, and its call answers false with no error.
ql_obj_t ql_port_pending_for_thread(ql_obj_t pending) {
    outer_call *call = thread_call;
    if (call == nullptr || background_callback_runs_here()) {
        // The program takes it here, perhaps in a wait that runs no
        // background work first: the other threads' code for it ends now,
        // or code that has not met it yet would run on as if no key came.
        // The scheduler is locked here, so the wake runs no thread yet.
        cancel_other_calls(call);
        return pending;
    }
    if (!call->cancelled) {
        cancel(call);
    }
    ql_obj_exception_clear_traceback(cancel_obj());
    return cancel_obj();
}

namespace {

// How long the program's thread waits, where an interrupt reached it, for
// the code it ended on other threads: that code ends at its next check or
// wait, so only code held where neither comes (a lock the program's thread
// holds) takes this long.
constexpr k_timeout_t kEndedWaitLimit = K_MSEC(100);

bool other_calls_cancelled() {
    for (const outer_call *other = outer_calls; other != nullptr; other = other->next) {
        if (other != thread_call && other->cancelled) {
            return true;
        }
    }
    return false;
}

} // namespace

void ql_port_pending_reached(void) {
    if (outer_calls == nullptr || !background_callback_runs_here()) {
        return;
    }
    const k_thread *self = k_current_get();
    if (self->irq_locked != 0 || self->sched_locked != 0 || gc_is_locked()) {
        return;
    }
    // The output's thread is of higher priority: it runs as soon as this
    // one gives way, until its code has ended and the sound with it.
    const k_timepoint_t limit = sys_timepoint_calc(kEndedWaitLimit);
    k_yield();
    while (other_calls_cancelled() && !sys_timepoint_expired(limit)) {
        k_sleep(K_TICKS(1));
    }
}

void audio_thread_call_program_resets(void) {
    beside_refused = true;
    audio_thread_call_board_end();
}

void audio_thread_call_board_end(void) {
    bool cancelled = false;
    for (outer_call *call = outer_calls; call != nullptr; call = call->next) {
        if (!call->on_program_thread) {
            cancel(call, false, K_NO_WAIT);
            cancelled = true;
        }
    }
    if (cancelled) {
        wake_cancelled();
    }
}

void audio_thread_call_raise_due(void) {
    const outer_call *call = thread_call;
    if (call != nullptr && !background_callback_runs_here() && ending(call) &&
        sys_timepoint_expired(call->every_check)) {
        place_cancel(call);
    }
}

void audio_thread_call_waited(void) {
    outer_call *call = thread_call;
    if (call != nullptr) {
        call->ran_from = k_cycle_get_64();
    }
}

k_timepoint_t audio_thread_call_wait_bound(void) {
    const outer_call *call = thread_call;
    if (call == nullptr || !ending(call)) {
        return sys_timepoint_calc(K_FOREVER);
    }
    return call->every_check;
}

void audio_thread_call_gc_collect(void) {
    gc_collect_root(&cancel_exception, sizeof(cancel_exception) / sizeof(uint32_t));
    k_tid_t current = k_current_get();
    for (const outer_call *call = outer_calls; call != nullptr; call = call->next) {
        // The state put aside: the rest of the board's while the call's
        // thread runs, the call's own while it waits.
        const thread_state &aside = call->aside;
        gc_collect_ptr(aside.dict_locals.get());
        gc_collect_ptr(aside.dict_globals.get());
        gc_collect_root(&aside.stop_iteration_arg, 1);
        gc_collect_root(&aside.vfs_device_exception, 1);
        if (aside.pystack_start != nullptr) {
            gc_collect_root(aside.pystack_start, (size_t)(aside.pystack_cur - aside.pystack_start) / 4);
        }
        const k_thread_stack_info &stack = call->thread->stack_info;
        if (call->thread != current) {
            gc_collect_root(reinterpret_cast<const void *>(stack.start), stack.size / sizeof(uint32_t));
        } else {
            // The usual scan ends at the innermost call's top: the frames
            // above it are the caller's (the program's own native calls and
            // the console's line on the program's thread) and hold pointers
            // too.
            const uintptr_t from = reinterpret_cast<uintptr_t>(QL_STATE_THREAD(stack_top)) & ~(uintptr_t)3;
            const uintptr_t end = stack.start + stack.size;
            if (from >= stack.start && from < end) {
                gc_collect_root(reinterpret_cast<const void *>(from), (end - from) / sizeof(uint32_t));
            }
        }
    }
}

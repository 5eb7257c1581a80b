// Native asynchronous functions and their awaitables (see awaitable.h).
#include "supervisor/shared/awaitable.h"

#include <cerrno>
#include <cstring>

#include "py/objmodule.h"
#include "py/qlstate.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "py/stream.h"

// Turns a start, end and cancel triple into an awaitable that Python code can drive. Calling the
// function only checks and stores the arguments; the first step runs start, later steps test the
// done flag, and the step that finds it set runs end for the result. Between steps the awaitable
// waits on the asyncio I/O queue, if a task is running, and its poll answer reports the flag.
// Closing, throwing or collection cancels an operation that is still running.
static ql_obj_t async_fun_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    const brasswick_async_fun_obj_t *fun = ql_obj_to_ptr<const brasswick_async_fun_obj_t>(self_in);
    ql_arg_check_num_sig(n_args, n_kw, fun->sig);
    // Keyword arguments take two words, key and value, after the positional ones: 1 positional and
    // 2 keywords need 5 words, with the pairs starting at args[1].
    size_t n_words = n_args + 2 * n_kw;
    brasswick_awaitable_obj_t *self =
        ql_obj_malloc_with_finaliser<brasswick_awaitable_obj_t>(&brasswick_awaitable_type, n_words * sizeof(ql_obj_t));
    self->fun = fun;
    self->context = nullptr;
    self->done = false;
    self->state = BRASSWICK_AWAITABLE_NEW;
    self->n_args = (uint16_t)n_args;
    self->n_kw = (uint16_t)n_kw;
    self->next = nullptr;
    memcpy(self->args, args, n_words * sizeof(ql_obj_t));
    return QL_OBJ_FROM_PTR(self);
}

QL_DEFINE_CONST_OBJ_TYPE(brasswick_async_fun_type, QL_QSTR_function, QL_TYPE_FLAG_BIND_SELF, call, async_fun_call);

static brasswick_awaitable_obj_t *native_awaitable(ql_obj_t self_in) {
    return ql_obj_to_ptr<brasswick_awaitable_obj_t>(self_in);
}

static ql_obj_t first_arg(brasswick_awaitable_obj_t *self) {
    return self->n_args > 0 ? self->args[0] : ql_const_none;
}

// Ends the awaitable; a running operation is cancelled first.
static void awaitable_finish(brasswick_awaitable_obj_t *self) {
    bool running = self->state == BRASSWICK_AWAITABLE_RUNNING;
    // Set before cancel runs, so a later close or the finaliser cannot cancel a second time. An
    // awaitable that was never stepped has nothing to cancel.
    self->state = BRASSWICK_AWAITABLE_FINISHED;
    if (running) {
        self->fun->cancel.get()(first_arg(self), self->context, &self->done);
    }
}

// Puts the awaitable on the asyncio event loop's I/O queue, when a loop of
// the asyncio library runs a task now.
static void enqueue_on_event_loop(ql_obj_t self_in) {
    ql_map_elem_t *loaded = ql_map_lookup(&QL_STATE_VM(ql_loaded_modules_dict).map,
                                          QL_OBJ_NEW_QSTR(QL_QSTR_asyncio_dot_core), QL_MAP_LOOKUP);
    // Without the loaded module or a current task nothing is queued; whoever drives the awaitable
    // simply steps it again.
    if (loaded == nullptr) {
        return;
    }
    ql_obj_t core = loaded->value;
    if (ql_load_attr(core, QL_QSTR_cur_task) == ql_const_none) {
        return;
    }
    ql_obj_t dest[4];
    // The method load fills dest[0] and dest[1], so the two call arguments go into dest[2] and
    // dest[3].
    ql_load_method(ql_load_attr(core, QL_QSTR__io_queue), QL_QSTR__enqueue, dest);
    dest[2] = self_in;
    dest[3] = QL_OBJ_NEW_SMALL_INT(0);
    ql_call_method_n_kw(2, 0, dest);
}

// One step: the value to yield (None), or null at the end with the result
// in the stop-iteration value.
static ql_obj_t awaitable_iternext(ql_obj_t self_in) {
    brasswick_awaitable_obj_t *self = native_awaitable(self_in);
    if (self->state == BRASSWICK_AWAITABLE_FINISHED) {
        QL_STATE_THREAD(stop_iteration_arg) = ql_const_none;
        return QL_OBJ_NULL;
    }
    if (self->state == BRASSWICK_AWAITABLE_NEW) {
        // The map is a view of the key and value pairs stored behind the positional arguments, not
        // a copy.
        ql_map_t kw_args;
        ql_map_init_fixed_table(&kw_args, self->n_kw,
                                reinterpret_cast<const ql_rom_map_elem_t *>(self->args + self->n_args));
        // Cleared before start, which may set it at once, as entering a free lock does; the test
        // below then ends this same step without yielding.
        self->done = false;
        // An operation whose start raises never began: the awaitable ends.
        self->state = BRASSWICK_AWAITABLE_FINISHED;
        self->context = self->fun->start.get()(&self->done, self->n_args, self->args, &kw_args);
        self->state = BRASSWICK_AWAITABLE_RUNNING;
    }
    if (self->done) {
        // Marked finished before end runs, so if end raises, a later close does not cancel an
        // operation that has already completed.
        self->state = BRASSWICK_AWAITABLE_FINISHED;
        QL_STATE_THREAD(stop_iteration_arg) = self->fun->end.get()(first_arg(self), self->context, &self->done);
        return QL_OBJ_NULL;
    }
    enqueue_on_event_loop(self_in);
    return ql_const_none;
}

// Steps like the iterator but reports the end by raising StopIteration with the result; the sent
// value is ignored.
static ql_obj_t awaitable_send(ql_obj_t self_in, ql_obj_t value) {
    // Cleared first, so a value left from an earlier iteration cannot be taken for this result.
    QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_NULL;
    ql_obj_t yielded = awaitable_iternext(self_in);
    if (yielded == QL_OBJ_NULL) {
        ql_obj_t result = QL_STATE_THREAD(stop_iteration_arg);
        ql_raise_StopIteration(result == QL_OBJ_NULL ? ql_const_none : result);
    }
    return yielded;
}
static QL_DEFINE_CONST_FUN_OBJ_2(awaitable_send_obj, awaitable_send);

// The operation is cancelled before the exception is raised to the caller, so a waiter has left
// the lock's queue by then.
static ql_obj_t awaitable_throw(ql_obj_t self_in, ql_obj_t exc) {
    awaitable_finish(native_awaitable(self_in));
    nlr_raise(ql_make_raise_obj(exc));
}
static QL_DEFINE_CONST_FUN_OBJ_2(awaitable_throw_obj, awaitable_throw);

static ql_obj_t awaitable_close(ql_obj_t self_in) {
    awaitable_finish(native_awaitable(self_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(awaitable_close_obj, awaitable_close);

// Lets a poller treat the awaitable as a stream: it is readable once done is set, and never
// writable. Requests other than poll fail with EINVAL.
static ql_uint_t awaitable_ioctl(ql_obj_t self_in, ql_uint_t request, uintptr_t arg, int *errcode) {
    if (request != QL_STREAM_POLL) {
        *errcode = EINVAL;
        return QL_STREAM_ERROR;
    }
    return (arg & QL_STREAM_POLL_RD) && native_awaitable(self_in)->done ? QL_STREAM_POLL_RD : 0;
}

static const ql_stream_p_t awaitable_stream_p = {0, nullptr, nullptr, awaitable_ioctl, 0, 0, 0, 0};

// The finaliser is close itself, so an awaitable dropped while running is cancelled when
// collected, and a finished one is left alone.
static const ql_rom_map_elem_t awaitable_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR___await__), QL_ROM_PTR(&ql_identity_obj)},
    {QL_ROM_QSTR(QL_QSTR_send), QL_ROM_PTR(&awaitable_send_obj)},
    {QL_ROM_QSTR(QL_QSTR_throw), QL_ROM_PTR(&awaitable_throw_obj)},
    {QL_ROM_QSTR(QL_QSTR_close), QL_ROM_PTR(&awaitable_close_obj)},
    {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&awaitable_close_obj)},
};
static QL_DEFINE_CONST_DICT(awaitable_locals_dict, awaitable_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(brasswick_awaitable_type, QL_QSTR_coroutine, QL_TYPE_FLAG_ITER_NEXT, iter,
                         awaitable_iternext, protocol, &awaitable_stream_p, locals_dict, &awaitable_locals_dict);

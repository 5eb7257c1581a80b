// Native asynchronous operations as Python awaitables.
//
// Native code that starts a hardware operation and finishes it later offers
// it as an asynchronous function (brasswick_async_fun_obj_t): calling it only
// checks the argument counts and returns an awaitable holding a copy of the
// arguments.  The first step of the awaitable starts the operation with a
// one-byte completion flag that the hardware path sets from any context;
// each later step finishes the operation once the flag is set, or yields
// None.  Under the asyncio library (module "asyncio.core" loaded with a
// current task) a step that yields also puts the awaitable on the event
// loop's I/O queue, which polls it as a stream: it reads readable once its
// flag is set.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objfun.h"

// Set to true by the operation's completion (any context); read only by
// the awaitable.
typedef volatile bool brasswick_async_flag_t;

// Begins the operation (it may set the flag at once, and may raise for bad
// arguments); answers an opaque context handed to end and cancel.
typedef void *(*brasswick_awaitable_start_fn)(brasswick_async_flag_t *done, size_t n_args, const ql_obj_t *args,
                                              ql_map_t *kw_args);
// Called once the flag is set, with the first positional argument: the
// await expression's value (it may raise the operation's error).
typedef ql_obj_t (*brasswick_awaitable_end_fn)(ql_obj_t self, void *context, brasswick_async_flag_t *done);
// Abandons a started operation.
typedef void (*brasswick_awaitable_cancel_fn)(ql_obj_t self, void *context, brasswick_async_flag_t *done);

struct brasswick_async_fun_obj_t {
    ql_obj_base_t base;
    uint32_t sig;  // the accepted argument counts (QL_OBJ_FUN_MAKE_SIG)
    ql_code_ref<brasswick_awaitable_start_fn> start;
    ql_code_ref<brasswick_awaitable_end_fn> end;
    ql_code_ref<brasswick_awaitable_cancel_fn> cancel;
};

enum : uint8_t {
    BRASSWICK_AWAITABLE_NEW = 0,
    BRASSWICK_AWAITABLE_RUNNING = 1,
    BRASSWICK_AWAITABLE_FINISHED = 2,
};

struct brasswick_awaitable_obj_t {
    ql_obj_base_t base;
    ql_ptr<const brasswick_async_fun_obj_t> fun;
    ql_ptr<void> context;
    brasswick_async_flag_t done;
    uint8_t state;
    uint16_t n_args;
    uint16_t n_kw;
    ql_ptr<brasswick_awaitable_obj_t> next;  // link in an asynchronous lock's queue
    ql_obj_t args[];  // positional arguments, then keyword name/value pairs
};

extern const ql_obj_type_t brasswick_async_fun_type;
extern const ql_obj_type_t brasswick_awaitable_type;

// A constant asynchronous function: at least `n_args_min` positional
// arguments (self included), keywords allowed.
#define BRASSWICK_DEFINE_CONST_ASYNC_FUN_OBJ(obj_name, n_args_min, start_fn, end_fn, cancel_fn)            \
    const brasswick_async_fun_obj_t obj_name = {{&brasswick_async_fun_type},                              \
                                                ql_fun_sig(n_args_min, QL_OBJ_FUN_ARGS_MAX, true), start_fn, \
                                                end_fn, cancel_fn}

// The awaitable whose completion flag `done` is.
inline brasswick_awaitable_obj_t *brasswick_awaitable_of_flag(brasswick_async_flag_t *done) {
    return reinterpret_cast<brasswick_awaitable_obj_t *>(reinterpret_cast<char *>(const_cast<bool *>(done)) -
                                                         offsetof(brasswick_awaitable_obj_t, done));
}

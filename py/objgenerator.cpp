// Generators and coroutines: creation by calling a function whose body
// yields, resumption with send and throw, close, and the methods Python sees.
#include "py/objgenerator.h"

#include <cstddef>

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/translate.h"

// --- the function types ----------------------------------------------------------

// Calling a generator function binds the arguments into a new frame and
// runs nothing: argument errors are raised here, at the call.
static ql_obj_t gen_wrap_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_obj_fun_bc_t *fun = ql_obj_to_ptr<ql_obj_fun_bc_t>(self_in);
    // Decoding advances ip past the signature; ql_setup_code_state continues from there.
    const uint8_t *ip = fun->bytecode;
    ql_bc_signature_t sig;
    ql_bc_decode_signature(&ip, &sig);
    // Both wrapper types share this slot, and the function's own type decides which kind of object
    // is made.
    const ql_obj_type_t *type =
        fun->base.type.get() == &ql_type_coro_wrap ? &ql_type_coro_instance : &ql_type_gen_instance;
    // The instance already embeds one ql_code_state_t, so only the bytes beyond that header are
    // added.
    size_t state_bytes = ql_code_state_size(sig.n_state, sig.n_exc_stack) - sizeof(ql_code_state_t);
    // Object and frame are one allocation, not a piece of the frame stack, because the frame must
    // outlive this call and each suspension.
    ql_obj_gen_instance_t *o = static_cast<ql_obj_gen_instance_t *>(
        ql_obj_malloc_helper(m_checked_size(1, offsetof(ql_obj_gen_instance_t, code_state) + sizeof(ql_code_state_t),
                                            state_bytes),
                             type));
    // pend_exc has three states: None when idle with nothing pending, null while the body runs,
    // and otherwise an exception to raise at the next resumption.
    o->pend_exc = ql_const_none;
    o->code_state.fun_bc = fun;
    o->code_state.n_state = (uint16_t)sig.n_state;
    ql_setup_code_state(&o->code_state, &sig, ip, n_args, n_kw, args);
    return QL_OBJ_FROM_PTR(o);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_gen_wrap, QL_QSTR_generator, QL_TYPE_FLAG_BIND_SELF, call, gen_wrap_call, attr,
                         ql_obj_fun_bc_attr);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_coro_wrap, QL_QSTR_coroutine, QL_TYPE_FLAG_BIND_SELF, call, gen_wrap_call, attr,
                         ql_obj_fun_bc_attr);

// --- resumption ------------------------------------------------------------------------

// The resumption, in line in iteration, send and throw.
QL_ALWAYSINLINE static ql_vm_return_kind_t gen_resume(ql_obj_t self_in, ql_obj_t send_value, ql_obj_t throw_value,
                                                      ql_obj_t *ret_val) {
    ql_cstack_check();
    ql_obj_gen_instance_t *self = ql_obj_to_ptr<ql_obj_gen_instance_t>(self_in);
    ql_code_state_t *cs = &self->code_state;
    // A null ip marks a finished generator. Resuming it acts like a return of None, and
    // throw_value is not looked at, so closing it twice is quiet.
    if (cs->ip.get() == nullptr) {
        *ret_val = ql_const_none;
        return QL_VM_RETURN_NORMAL;
    }
    // Null means the body is running now, for instance when it calls next() on itself; entering
    // the same frame again would corrupt it.
    if (self->pend_exc == QL_OBJ_NULL) {
        ql_raise_ValueError(QL_MSG(generator_already_executing));
    }
    // An exception left by pend_throw replaces whatever the caller wanted to throw.
    if (self->pend_exc != ql_const_none) {
        throw_value = self->pend_exc;
    }
    // sp one below state[0] means that the body has not started, so no yield is waiting for a
    // value. Later, sp points at the slot of the last yield, and the sent value written there
    // becomes the result of that yield expression.
    if (cs->sp.get() == &cs->state[0] - 1) {
        if (send_value != ql_const_none && send_value != QL_OBJ_NULL) {
            ql_raise_TypeError(QL_MSG(cant_send_non_none_to_just_started_generator));
        }
    } else {
        *cs->sp = send_value == QL_OBJ_NULL ? ql_const_none : send_value;
    }
    // Marked as running only after the checks that raise, so a refused send leaves the generator
    // usable.
    self->pend_exc = QL_OBJ_NULL;
    // The body runs with its own module's globals. An exception comes back as a return kind, so
    // the lines that restore the caller's globals and the idle mark run for every outcome.
    cs->old_globals = QL_STATE_THREAD(dict_globals);
    QL_STATE_THREAD(dict_globals) = cs->fun_bc->context->module.globals;
    ql_vm_return_kind_t kind = ql_execute_bytecode(cs, throw_value);
    QL_STATE_THREAD(dict_globals) = cs->old_globals;
    self->pend_exc = ql_const_none;
    switch (kind) {
        // The yielded value is taken from the stack top, and None replaces it so that the
        // suspended frame no longer refers to it.
        case QL_VM_RETURN_YIELD:
            *ret_val = *cs->sp;
            *cs->sp = ql_const_none;
            break;
        case QL_VM_RETURN_NORMAL:
            // Clearing ip makes the end permanent; the return value is still on the stack top.
            cs->ip = nullptr;
            *ret_val = *cs->sp;
            break;
        default:
            cs->ip = nullptr;
            *ret_val = cs->state[0];
            // A StopIteration escaping from the body would look like a normal end to whoever
            // iterates, so it is replaced by a RuntimeError. The kind stays an exception.
            if (ql_obj_is_subclass_fast(QL_OBJ_FROM_PTR(ql_obj_get_type(*ret_val)),
                                        QL_OBJ_FROM_PTR(&ql_type_StopIteration))) {
                *ret_val = ql_obj_new_exception_msg(&ql_type_RuntimeError, QL_MSG(gen_raised_stop_iteration));
            }
            break;
    }
    return kind;
}

// The shared entry for callers that handle the outcome kind themselves, as close does below.
ql_vm_return_kind_t ql_obj_gen_resume(ql_obj_t self_in, ql_obj_t send_value, ql_obj_t throw_value, ql_obj_t *ret_val) {
    return gen_resume(self_in, send_value, throw_value, ret_val);
}

// The common core of iteration, send and throw.  With raise_stop false a
// return leaves its value in stop_iteration_arg and answers the stop value.
static ql_obj_t gen_resume_and_raise(ql_obj_t self_in, ql_obj_t send_value, ql_obj_t throw_value, bool raise_stop) {
    ql_obj_t ret;
    switch (gen_resume(self_in, send_value, throw_value, &ret)) {
        case QL_VM_RETURN_YIELD:
            return ret;
        case QL_VM_RETURN_EXCEPTION:
            // nlr_raise does not return, so control never reaches the default case from here.
            nlr_raise(ret);
        default:
            // Null stands for "no value", so a plain return and return None end alike.
            if (ret == ql_const_none) {
                ret = QL_OBJ_NULL;
            }
            if (raise_stop) {
                ql_raise_StopIteration(ret);
            }
            // After return 5 in the body, iteration gets null and 5 waits here, without an
            // exception being raised.
            QL_STATE_THREAD(stop_iteration_arg) = ret;
            return QL_OBJ_NULL;
    }
}

// Sending None is accepted both before the start and at a waiting yield.
static ql_obj_t gen_instance_iternext(ql_obj_t self_in) {
    return gen_resume_and_raise(self_in, ql_const_none, QL_OBJ_NULL, false);
}

// Unlike iteration, the end of the body is raised as StopIteration, carrying the return value if
// it is not None.
static ql_obj_t gen_instance_send(ql_obj_t self_in, ql_obj_t send_value) {
    return gen_resume_and_raise(self_in, send_value, QL_OBJ_NULL, true);
}
static QL_DEFINE_CONST_FUN_OBJ_2(gen_instance_send_obj, gen_instance_send);

static ql_obj_t gen_instance_throw(size_t n_args, const ql_obj_t *args) {
    ql_obj_t exc = args[1];
    // n_args includes the generator itself. A second argument other than None is thrown in place
    // of the first; a third is accepted but not read.
    if (n_args > 2 && args[2] != ql_const_none) {
        exc = args[2];
    }
    return gen_resume_and_raise(args[0], ql_const_none, exc, true);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 4, gen_instance_throw);

// A fresh GeneratorExit for every close: an exception record outside the
// heap would hold a traceback that no collection can see.
static ql_obj_t gen_instance_close(ql_obj_t self_in) {
    ql_obj_t exit = ql_obj_new_exception(&ql_type_GeneratorExit);
    ql_obj_t ret;
    // If an exception is pending it is thrown instead of this one, and it leaves close unless it
    // matches GeneratorExit too.
    switch (ql_obj_gen_resume(self_in, ql_const_none, exit, &ret)) {
        // The body caught the exit and yielded again, so it is still suspended and not closed.
        case QL_VM_RETURN_YIELD:
            ql_raise_RuntimeError(QL_MSG(generator_ignored_generator_exit));
        case QL_VM_RETURN_EXCEPTION:
            // GeneratorExit coming back out is the expected end and is swallowed; other exceptions
            // go on to the caller.
            if (!ql_obj_exception_match(ret, &ql_type_GeneratorExit)) {
                nlr_raise(ret);
            }
            return ql_const_none;
        default:
            return ql_const_none;
    }
}
static QL_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

// Stores exc_in for the next resumption without running the body, and returns what was stored
// before. Passing None withdraws a pending exception.
static ql_obj_t gen_instance_pend_throw(ql_obj_t self_in, ql_obj_t exc_in) {
    ql_obj_gen_instance_t *self = ql_obj_to_ptr<ql_obj_gen_instance_t>(self_in);
    // While the body runs, the null must stay in place, as it is what blocks re-entry.
    if (self->pend_exc == QL_OBJ_NULL) {
        ql_raise_ValueError(QL_MSG(generator_already_executing));
    }
    ql_obj_t prev = self->pend_exc;
    self->pend_exc = exc_in;
    return prev;
}
static QL_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

// A coroutine is its own awaitable: whoever awaits it drives it through the same iteration slot.
static ql_obj_t coro_instance_await(ql_obj_t self_in) {
    return self_in;
}
static QL_DEFINE_CONST_FUN_OBJ_1(coro_instance_await_obj, coro_instance_await);

// The name is read from the function kept in the frame, which stays set after the body has ended.
static void print_instance(const ql_print_t *print, ql_obj_t self_in, const char *kind_name) {
    ql_obj_gen_instance_t *self = ql_obj_to_ptr<ql_obj_gen_instance_t>(self_in);
    ql_printf(print, "<%s object '%q' at %p>", kind_name, ql_obj_fun_bc_get_name(QL_OBJ_FROM_PTR(self->code_state.fun_bc.get())),
              QL_OBJ_TO_PTR(self_in));
}

static void gen_instance_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    (void)kind;
    print_instance(print, self_in, "generator");
}

static void coro_instance_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    (void)kind;
    print_instance(print, self_in, "coroutine");
}

static const ql_rom_map_elem_t gen_instance_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_close), QL_ROM_PTR(&gen_instance_close_obj)},
    {QL_ROM_QSTR(QL_QSTR_send), QL_ROM_PTR(&gen_instance_send_obj)},
    {QL_ROM_QSTR(QL_QSTR_throw), QL_ROM_PTR(&gen_instance_throw_obj)},
    {QL_ROM_QSTR(QL_QSTR_pend_throw), QL_ROM_PTR(&gen_instance_pend_throw_obj)},
};
static QL_DEFINE_CONST_DICT(gen_instance_locals_dict, gen_instance_locals_dict_table);

// The generator's methods, with __await__ added.
static const ql_rom_map_elem_t coro_instance_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_close), QL_ROM_PTR(&gen_instance_close_obj)},
    {QL_ROM_QSTR(QL_QSTR_send), QL_ROM_PTR(&gen_instance_send_obj)},
    {QL_ROM_QSTR(QL_QSTR_throw), QL_ROM_PTR(&gen_instance_throw_obj)},
    {QL_ROM_QSTR(QL_QSTR_pend_throw), QL_ROM_PTR(&gen_instance_pend_throw_obj)},
    {QL_ROM_QSTR(QL_QSTR___await__), QL_ROM_PTR(&coro_instance_await_obj)},
};
static QL_DEFINE_CONST_DICT(coro_instance_locals_dict, coro_instance_locals_dict_table);

// With this flag the iter slot holds the function that produces the next item.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_gen_instance, QL_QSTR_generator, QL_TYPE_FLAG_ITER_NEXT, print, gen_instance_print,
                         iter, gen_instance_iternext, locals_dict, &gen_instance_locals_dict);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_coro_instance, QL_QSTR_coroutine, QL_TYPE_FLAG_ITER_NEXT, print,
                         coro_instance_print, iter, gen_instance_iternext, locals_dict, &coro_instance_locals_dict);

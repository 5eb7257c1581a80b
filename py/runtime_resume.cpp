// Resuming the delegate of yield from and await: a generator, a native
// iterator, or any object with __next__, send, throw and close.
#include <cassert>

#include "py/objexcept.h"
#include "py/objgenerator.h"
#include "py/runtime.h"
#include "py/translate.h"

static bool load_method_found(ql_obj_t obj, qstr attr, ql_obj_t *dest) {
    ql_load_method_maybe(obj, attr, dest);
    return dest[0] != QL_OBJ_NULL;
}

ql_vm_return_kind_t ql_resume(ql_obj_t self_in, ql_obj_t send_value, ql_obj_t throw_value, ql_obj_t *ret_val) {
    assert((send_value != QL_OBJ_NULL) != (throw_value != QL_OBJ_NULL) && "exactly one of send and throw");
    const ql_obj_type_t *type = ql_obj_get_type(self_in);
    if (type == &ql_type_gen_instance || type == &ql_type_coro_instance) {
        return ql_obj_gen_resume(self_in, send_value, throw_value, ret_val);
    }
    ql_obj_t dest[3];
    if (send_value == ql_const_none) {
        ql_fun_1_t iternext = type_get_iternext(type);
        if (iternext != nullptr) {
            QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_NULL;
            ql_obj_t item = iternext(self_in);
            if (item != QL_OBJ_NULL) {
                *ret_val = item;
                return QL_VM_RETURN_YIELD;
            }
            ql_obj_t value = QL_STATE_THREAD(stop_iteration_arg);
            *ret_val = value == QL_OBJ_NULL ? ql_const_none : value;
            return QL_VM_RETURN_NORMAL;
        }
        if (load_method_found(self_in, QL_QSTR___next__, dest)) {
            *ret_val = ql_call_method_n_kw(0, 0, dest);
            return QL_VM_RETURN_YIELD;
        }
    }
    if (send_value != QL_OBJ_NULL) {
        ql_load_method(self_in, QL_QSTR_send, dest);
        dest[2] = send_value;
        *ret_val = ql_call_method_n_kw(1, 0, dest);
        return QL_VM_RETURN_YIELD;
    }
    if (ql_obj_exception_match(throw_value, &ql_type_GeneratorExit)) {
        if (load_method_found(self_in, QL_QSTR_close, dest)) {
            // A delegate is not expected to yield from close.
            *ret_val = ql_call_method_n_kw(0, 0, dest);
            return QL_VM_RETURN_NORMAL;
        }
    } else if (load_method_found(self_in, QL_QSTR_throw, dest)) {
        dest[2] = throw_value;
        *ret_val = ql_call_method_n_kw(1, 0, dest);
        return QL_VM_RETURN_YIELD;
    }
    // Nowhere to throw: the exception goes to the caller, and a StopIteration
    // may not leave a generator as such.
    if (ql_obj_exception_match(throw_value, &ql_type_StopIteration)) {
        *ret_val = ql_obj_new_exception_msg(&ql_type_RuntimeError, QL_MSG(generator_raised_stop_iteration));
    } else {
        *ret_val = ql_make_raise_obj(throw_value);
    }
    return QL_VM_RETURN_EXCEPTION;
}

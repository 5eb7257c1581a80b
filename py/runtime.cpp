// The raise family and the runtime entry points the object model calls.
// (The full operator, attribute and call machinery comes with the runtime
// issues; these are the forms the object model and its tests need.)
#include "py/runtime.h"

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qlstate.h"
#include "supervisor/shared/translate/translate.h"

// --- raising -------------------------------------------------------------------

void ql_raise_msg(const ql_obj_type_t *exc_type, ql_rom_error_text_t msg) {
    // A null message (QL_NO_MSG) takes the constructor that needs no text.
    if (msg == nullptr) {
        nlr_raise(ql_obj_new_exception(exc_type));
    }
    nlr_raise(ql_obj_new_exception_msg(exc_type, msg));
}

void ql_raise_msg_vlist(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, va_list args) {
    nlr_raise(ql_obj_new_exception_msg_vlist(exc_type, fmt, args));
}

void ql_raise_msg_varg(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ql_raise_msg_vlist(exc_type, fmt, args);
}

// Defines a plain and a formatted raiser for one exception type: ValueError gives
// ql_raise_ValueError and ql_raise_ValueError_varg, both raising ql_type_ValueError.
#define QL_DEFINE_RAISE(name) \
    void ql_raise_##name(ql_rom_error_text_t msg) { ql_raise_msg(&ql_type_##name, msg); } \
    void ql_raise_##name##_varg(ql_rom_error_text_t fmt, ...) { \
        va_list args; \
        va_start(args, fmt); \
        ql_raise_msg_vlist(&ql_type_##name, fmt, args); \
    }

QL_DEFINE_RAISE(ValueError)
QL_DEFINE_RAISE(TypeError)
QL_DEFINE_RAISE(RuntimeError)
QL_DEFINE_RAISE(IndexError)

void ql_raise_type_arg(const ql_obj_type_t *exc_type, ql_obj_t arg) {
    // The parameter itself serves as the argument array of length one.
    nlr_raise(ql_obj_new_exception_args(exc_type, 1, &arg));
}

void ql_raise_OSError(int errno_) {
    ql_raise_type_arg(&ql_type_OSError, QL_OBJ_NEW_SMALL_INT(errno_));
}

void ql_raise_TypeError_int_conversion(ql_obj_t arg) {
    ql_raise_TypeError_varg(QL_MSG(cant_convert_to_int), ql_obj_get_type_str(arg));
}

void ql_raise_ZeroDivisionError(void) {
    ql_raise_msg(&ql_type_ZeroDivisionError, QL_MSG(division_by_zero));
}

void ql_raise_recursion_depth(void) {
    ql_raise_msg(&ql_type_RuntimeError, QL_MSG(maximum_recursion_depth_exceeded));
}

void m_malloc_fail(size_t num_bytes) {
    // A locked heap gets its own message, without the size, since the refusal then says nothing
    // about how much was asked for.
    if (gc_is_locked()) {
        ql_raise_msg(&ql_type_MemoryError, QL_MSG(memory_allocation_failed_heap_locked));
    }
    ql_raise_msg_varg(&ql_type_MemoryError, QL_MSG(memory_allocation_failed_allocating), (unsigned)num_bytes);
}

// --- operators -------------------------------------------------------------------

ql_obj_t ql_unary_op(ql_unary_op_t op, ql_obj_t arg) {
    // Negation needs only the truth value, so it is settled before the type's slot is looked at
    // and works for types without a unary_op slot.
    if (op == QL_UNARY_OP_NOT) {
        return ql_obj_new_bool(!ql_obj_is_true(arg));
    }
    if (ql_obj_is_small_int(arg)) {
        return ql_obj_int_unary_op(op, arg);
    }
    // An interned string's hash comes from the string table, without a call through the type's
    // slot.
    if (op == QL_UNARY_OP_HASH && ql_obj_is_qstr(arg)) {
        return QL_OBJ_NEW_SMALL_INT(qstr_hash(QL_OBJ_QSTR_VALUE(arg)));
    }
    const ql_obj_type_t *type = ql_obj_get_type(arg);
    if (QL_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ql_obj_t result = QL_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        // Null from the slot means the type declines the operator; control then falls to the
        // defaults below, as if there were no slot.
        if (result != QL_OBJ_NULL) {
            return result;
        }
    }
    // The hash is the object word without its two lowest bits: 0x1008 gives 0x402. It holds only
    // as long as the object keeps its address.
    if (op == QL_UNARY_OP_HASH) {
        // Objects without their own hash hash by identity.
        return QL_OBJ_NEW_SMALL_INT((ql_int_t)(arg >> 2));
    }
    if (op == QL_UNARY_OP_INT_MAYBE || op == QL_UNARY_OP_FLOAT_MAYBE || op == QL_UNARY_OP_COMPLEX_MAYBE) {
        return QL_OBJ_NULL;
    }
    ql_raise_TypeError_varg(QL_MSG(unsupported_type_for_operator), ql_obj_get_type_str(arg));
}

ql_obj_t ql_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    // Equality and identity are answered before the slot lookup, so the binary_op slot is not
    // asked for them here and they work for types that have none.
    if (op == QL_BINARY_OP_EQUAL || op == QL_BINARY_OP_NOT_EQUAL) {
        return ql_obj_equal_not_equal(op, lhs, rhs);
    }
    if (op == QL_BINARY_OP_IS) {
        return ql_obj_new_bool(lhs == rhs);
    }
    const ql_obj_type_t *type = ql_obj_get_type(lhs);
    if (QL_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        // As with unary operators, null means declined and leads to the TypeError, which names
        // both operand types.
        ql_obj_t result = QL_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
        if (result != QL_OBJ_NULL) {
            return result;
        }
    }
    ql_raise_TypeError_varg(QL_MSG(unsupported_types_for_operator), ql_obj_get_type_str(lhs),
                            ql_obj_get_type_str(rhs));
}

// --- attributes and calls -------------------------------------------------------------

void ql_load_method_maybe(ql_obj_t obj, qstr attr, ql_obj_t *dest) {
    // Both entries start as null, so a lookup that finds nothing leaves the pair that means no
    // such attribute.
    dest[0] = QL_OBJ_NULL;
    dest[1] = QL_OBJ_NULL;
    const ql_obj_type_t *type = ql_obj_get_type(obj);
    if (QL_OBJ_TYPE_HAS_SLOT(type, attr)) {
        QL_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        // The attr slot has the last word unless it leaves dest[0] null and dest[1] set to the
        // sentinel, which asks for the search to go on in the type's locals dict. Leaving both
        // null is also final: the attribute is missing.
        if (dest[0] != QL_OBJ_NULL || dest[1] != QL_OBJ_SENTINEL) {
            return;
        }
        // The sentinel is only a signal between slot and lookup; left in place, a caller would
        // take it for a self to bind.
        dest[1] = QL_OBJ_NULL;
    }
    if (QL_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        ql_obj_dict_t *locals = QL_OBJ_TYPE_GET_SLOT(type, locals_dict);
        ql_map_elem_t *elem = ql_map_lookup(&locals->map, QL_OBJ_NEW_QSTR(attr), QL_MAP_LOOKUP);
        if (elem != nullptr) {
            dest[0] = elem->value;
            // Only members whose type carries the bind flag, such as methods, get obj as self; for
            // other values dest[1] stays null and the value is used as it is.
            if (ql_obj_get_type(elem->value)->flags & QL_TYPE_FLAG_BIND_SELF) {
                dest[1] = obj;
            }
        }
    }
}

void ql_load_method_protected(ql_obj_t obj, qstr attr, ql_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    // nlr_push answers 0 when the handler is set up; a raise during the lookup comes back here
    // with a nonzero answer and the exception in nlr.ret_val. The normal path must call nlr_pop
    // before returning, or a later raise would jump into a stack frame that is gone.
    if (nlr_push(&nlr) == 0) {
        ql_load_method_maybe(obj, attr, dest);
        nlr_pop();
    } else {
        // Without catch_all_exc, anything but an AttributeError is passed on to the next outer
        // handler.
        if (!catch_all_exc && !ql_obj_exception_match(nlr.ret_val, &ql_type_AttributeError)) {
            nlr_jump(nlr.ret_val);
        }
        // The lookup may have written part of the pair before it raised, so both entries are reset
        // and a swallowed exception looks like a missing attribute.
        dest[0] = QL_OBJ_NULL;
        dest[1] = QL_OBJ_NULL;
    }
}

ql_obj_t ql_call_function_n_kw(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    const ql_obj_type_t *type = ql_obj_get_type(fun);
    if (QL_OBJ_TYPE_HAS_SLOT(type, call)) {
        return QL_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    ql_raise_TypeError_varg(QL_MSG(object_not_callable), ql_obj_get_type_str(fun));
}

ql_obj_t ql_call_function_0(ql_obj_t fun) {
    return ql_call_function_n_kw(fun, 0, 0, nullptr);
}

ql_obj_t ql_call_function_1(ql_obj_t fun, ql_obj_t arg) {
    // The address of the parameter is the argument array, so it is valid only until this call
    // returns.
    return ql_call_function_n_kw(fun, 1, 0, &arg);
}

ql_obj_t ql_call_function_1_protected(ql_obj_t fun, ql_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t ret = ql_call_function_1(fun, arg);
        // The handler is removed before the result is returned, for the same reason as in
        // ql_load_method_protected.
        nlr_pop();
        return ret;
    }
    ql_obj_print_exception(&ql_plat_print, nlr.ret_val);
    return QL_OBJ_NULL;
}

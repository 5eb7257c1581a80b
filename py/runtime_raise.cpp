// The raise family: each helper makes an exception of a fixed type, usually
// with a compressed message, and leaves by non-local return.  None returns.
#include <cassert>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/translate.h"

// With QL_NO_MSG the exception is built without a message argument. The second raise needs no
// else, because nlr_raise does not come back.
void ql_raise_msg(const ql_obj_type_t *exc_type, ql_rom_error_text_t msg) {
    if (msg == QL_NO_MSG) {
        nlr_raise(ql_obj_new_exception(exc_type));
    }
    nlr_raise(ql_obj_new_exception_msg(exc_type, msg));
}

// Takes an argument list already started by the caller, so every variadic form can share this one
// path to the formatted exception.
void ql_raise_msg_vlist(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, va_list args) {
    nlr_raise(ql_obj_new_exception_msg_vlist(exc_type, fmt, args));
}

void ql_raise_msg_varg(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ql_raise_msg_vlist(exc_type, fmt, args);
}

// The fixed-type forms: ql_raise_<Type> (msg) and ql_raise_<Type>_varg (fmt, ...).
#define QL_DEFINE_RAISE(name) \
    void ql_raise_##name(ql_rom_error_text_t msg) { \
        ql_raise_msg(&ql_type_##name, msg); \
    }
// Each variadic form starts its own va_list and goes to ql_raise_msg_vlist, since C++ cannot pass
// a "..." on to another variadic function such as ql_raise_msg_varg.
#define QL_DEFINE_RAISE_VARG(name) \
    void ql_raise_##name##_varg(ql_rom_error_text_t fmt, ...) { \
        va_list args; \
        va_start(args, fmt); \
        ql_raise_msg_vlist(&ql_type_##name, fmt, args); \
    }

QL_DEFINE_RAISE(ValueError)
QL_DEFINE_RAISE_VARG(ValueError)
QL_DEFINE_RAISE(TypeError)
QL_DEFINE_RAISE_VARG(TypeError)
QL_DEFINE_RAISE(AttributeError)
QL_DEFINE_RAISE(RuntimeError)
QL_DEFINE_RAISE_VARG(RuntimeError)
QL_DEFINE_RAISE(IndexError)
QL_DEFINE_RAISE_VARG(IndexError)
QL_DEFINE_RAISE(NotImplementedError)
QL_DEFINE_RAISE_VARG(NotImplementedError)

void ql_raise_OSError_msg(ql_rom_error_text_t msg) {
    ql_raise_msg(&ql_type_OSError, msg);
}

void ql_raise_type_arg(const ql_obj_type_t *exc_type, ql_obj_t arg) {
    // The native exception constructor is called directly below, not through the type's slot, so a
    // type with a different make_new would have its own construction skipped.
    assert(QL_OBJ_TYPE_HAS_SLOT(exc_type, make_new) &&
           QL_OBJ_TYPE_GET_SLOT(exc_type, make_new) == ql_obj_exception_make_new &&
           "ql_raise_type_arg needs a native exception type");
    // One positional argument and no keywords: &arg serves as an array of length one.
    nlr_raise(ql_obj_exception_make_new(exc_type, 1, 0, &arg));
}

void ql_raise_OSError(int errno_) {
    ql_raise_type_arg(&ql_type_OSError, QL_OBJ_NEW_SMALL_INT(errno_));
}

void ql_raise_OSError_errno_str(int errno_, ql_obj_t str) {
    ql_obj_t args[2] = {QL_OBJ_NEW_SMALL_INT(errno_), str};
    nlr_raise(ql_obj_new_exception_args(&ql_type_OSError, 2, args));
}

void ql_raise_BrokenPipeError(void) {
    ql_raise_type_arg(&ql_type_BrokenPipeError, QL_OBJ_NEW_SMALL_INT(32));
}

void ql_raise_StopIteration(ql_obj_t arg) {
    // Null means no value. It has to be caught here, or ql_raise_type_arg would store a null
    // object as the exception's argument.
    if (arg == QL_OBJ_NULL) {
        ql_raise_msg(&ql_type_StopIteration, QL_NO_MSG);
    }
    ql_raise_type_arg(&ql_type_StopIteration, arg);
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

// The one place where heap exhaustion becomes MemoryError.  While the
// collector is locked the exception itself comes from the emergency record.
void m_malloc_fail(size_t num_bytes) {
    // The locked case uses a fixed message and leaves out the size, so no text has to be
    // formatted.
    if (gc_is_locked()) {
        ql_raise_msg(&ql_type_MemoryError, QL_MSG(memory_allocation_failed_heap_locked));
    }
    ql_raise_msg_varg(&ql_type_MemoryError, QL_MSG(memory_allocation_failed_allocating), (unsigned long)num_bytes);
}

// Turns the operand of a raise into an exception instance and hands it back; raising it is left to
// the caller.
ql_obj_t ql_make_raise_obj(ql_obj_t o) {
    if (ql_obj_is_native_exception_instance(o)) {
        // No type is such an instance: the common case answers at once.
        return o;
    }
    // A class is called without arguments, so ValueError becomes ValueError(). The call can return
    // any object, which is why the result is checked again below.
    if (ql_obj_is_exception_type(o)) {
        o = ql_call_function_0(o);
    }
    if (ql_obj_is_exception_instance(o)) {
        return o;
    }
    // Anything else, such as the int 5, yields a TypeError instance that is returned, not raised,
    // so callers handle both outcomes alike.
    return ql_obj_new_exception_msg(&ql_type_TypeError, QL_MSG(exceptions_must_derive_from_baseexception));
}

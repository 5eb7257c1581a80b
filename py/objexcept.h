// Exception objects: construction (never raising), tracebacks, type tests.
#pragma once
#include <cstdarg>
#include "py/obj.h"
#include "py/qlprint.h"

extern const ql_obj_traceback_t ql_const_empty_traceback_obj;

// Construction.  None of these raises MemoryError: when the heap is
// exhausted or locked the emergency record of the state is used, keeping one
// argument (an errno, or a message cut to the state's text) and dropping
// more; a message whose text finds no room is cut short.  The type must be a native
// exception type (its make_new slot is ql_obj_exception_make_new).
ql_obj_t ql_obj_exception_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args);
ql_obj_t ql_obj_new_exception(const ql_obj_type_t *exc_type);
ql_obj_t ql_obj_new_exception_arg1(const ql_obj_type_t *exc_type, ql_obj_t arg);
ql_obj_t ql_obj_new_exception_args(const ql_obj_type_t *exc_type, size_t n_args, const ql_obj_t *args);
ql_obj_t ql_obj_new_exception_msg(const ql_obj_type_t *exc_type, ql_rom_error_text_t msg);
ql_obj_t ql_obj_new_exception_msg_varg(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, ...);
ql_obj_t ql_obj_new_exception_msg_vlist(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, va_list ap);
// Sets up a caller-owned record (the pre-allocated ones of the state) as a
// fresh exception of exc_type with no arguments.
void ql_obj_exception_initialize0(ql_obj_exception_t *o_exc, const ql_obj_type_t *exc_type);

// Tests and access.
bool ql_obj_is_native_exception_instance(ql_obj_t self_in);
bool ql_obj_is_exception_type(ql_obj_t self_in);
bool ql_obj_is_exception_instance(ql_obj_t self_in);
bool ql_obj_exception_match(ql_obj_t exc, const ql_obj_type_t *exc_type);
ql_obj_exception_t *ql_obj_exception_get_native(ql_obj_t self_in);
ql_obj_t ql_obj_exception_get_value(ql_obj_t self_in);
// raise ... from cause: the record's cause (None or an exception, TypeError
// otherwise) is set and its context suppressed, also for instances of
// classes derived from an exception type.
void ql_obj_exception_set_cause(ql_obj_t self_in, ql_obj_t cause);
// The attributes an exception record keeps itself: __traceback__,
// __cause__, __context__ and __suppress_context__.  Stores of them on an
// instance of a class derived from an exception type go to its record
// (ql_obj_exception_attr), as on a native exception, not to its members.
bool ql_obj_exception_is_record_attr(qstr attr);
// A native record that replaces another as the native part of an instance
// (its base __init__ run again) takes over the other's chain and traceback.
void ql_obj_exception_keep_chain(ql_obj_t old_record, ql_obj_t new_record);

// Tracebacks: entries of three words (file qstr, line, block qstr or 0).
void ql_obj_exception_clear_traceback(ql_obj_t self_in);
void ql_obj_exception_add_traceback(ql_obj_t self_in, qstr file, size_t line, qstr block);
void ql_obj_exception_get_traceback(ql_obj_t self_in, size_t *n, ql_uint_t **values);

// Slots, also called directly.
void ql_obj_exception_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind);
void ql_obj_exception_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest);

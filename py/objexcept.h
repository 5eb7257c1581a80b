// Exception objects: construction (never raising), tracebacks, type tests.
#pragma once
#include <cstdarg>
#include "py/obj.h"
#include "py/qlprint.h"

extern const ql_obj_traceback_t ql_const_empty_traceback_obj;

ql_obj_t ql_obj_new_exception(const ql_obj_type_t *exc_type);
ql_obj_t ql_obj_new_exception_arg1(const ql_obj_type_t *exc_type, ql_obj_t arg);
ql_obj_t ql_obj_new_exception_args(const ql_obj_type_t *exc_type, size_t n_args, const ql_obj_t *args);
ql_obj_t ql_obj_new_exception_msg(const ql_obj_type_t *exc_type, ql_rom_error_text_t msg);
ql_obj_t ql_obj_new_exception_msg_varg(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, ...);
ql_obj_t ql_obj_new_exception_msg_vlist(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, va_list ap);
ql_obj_t ql_obj_exception_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args);

bool ql_obj_is_exception_type(ql_obj_t self_in);
bool ql_obj_is_exception_instance(ql_obj_t self_in);
bool ql_obj_exception_match(ql_obj_t exc, const ql_obj_type_t *exc_type);
ql_obj_exception_t *ql_obj_exception_get_native(ql_obj_t self_in);
ql_obj_t ql_obj_exception_get_value(ql_obj_t self_in);
void ql_obj_exception_clear_traceback(ql_obj_t self_in);
void ql_obj_exception_add_traceback(ql_obj_t self_in, qstr file, size_t line, qstr block);
void ql_obj_exception_get_traceback(ql_obj_t self_in, size_t *n, ql_uint_t **values);

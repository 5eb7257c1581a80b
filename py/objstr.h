// str and bytes objects: the parts the core object operations call.
#pragma once
#include "py/obj.h"

const char *ql_obj_str_get_data(ql_obj_t self_in, size_t *len);
const char *ql_obj_str_get_data_no_check(ql_obj_t self_in, size_t *len);
const char *ql_obj_str_get_str(ql_obj_t self_in);
qstr ql_obj_str_get_qstr(ql_obj_t self_in);
bool ql_obj_str_equal(ql_obj_t s1, ql_obj_t s2);
ql_obj_t ql_obj_new_str(const char *data, size_t len);
ql_obj_t ql_obj_new_str_copy(const ql_obj_type_t *type, const uint8_t *data, size_t len);
ql_obj_t ql_obj_new_bytes(const uint8_t *data, size_t len);
ql_obj_t ql_obj_str_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in);

// Tuples: the parts the core object operations call.
#pragma once
#include "py/obj.h"

extern const ql_obj_tuple_t ql_const_empty_tuple_obj;
#define ql_const_empty_tuple (QL_OBJ_FROM_PTR(&ql_const_empty_tuple_obj))

ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items);
ql_obj_t ql_obj_tuple_getiter(ql_obj_t o_in, ql_obj_iter_buf_t *iter_buf);

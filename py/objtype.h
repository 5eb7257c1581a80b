// Classes made at run time and their instances: the parts the core calls.
#pragma once
#include "py/obj.h"

ql_obj_t ql_obj_instance_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args);
bool ql_obj_instance_is_callable(ql_obj_t self_in);

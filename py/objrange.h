// range objects: an arithmetic progression of machine words.
#pragma once
#include "py/obj.h"

extern const ql_obj_type_t ql_type_range;
extern const ql_obj_type_t ql_type_range_it;

// The iterator types made by the built-ins filter, map, zip and reversed.
// Each is its own iterator: its iter slot is its next function.
#pragma once
#include "py/obj.h"

extern const ql_obj_type_t ql_type_filter;
extern const ql_obj_type_t ql_type_map;
extern const ql_obj_type_t ql_type_zip;
extern const ql_obj_type_t ql_type_reversed;
// The iterator over an object with __getitem__ (ql_obj_new_getitem_iter).
extern const ql_obj_type_t ql_type_it;

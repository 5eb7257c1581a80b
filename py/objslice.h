// Slice objects and their resolution against a length.
#pragma once
#include "py/obj.h"

struct ql_obj_slice_t {
    ql_obj_base_t base;
    ql_obj_t start;
    ql_obj_t stop;
    ql_obj_t step;
};

// A slice resolved against a length.
struct ql_bound_slice_t {
    ql_int_t start;
    ql_int_t stop;
    ql_int_t step;
};

ql_obj_t ql_obj_new_slice(ql_obj_t start, ql_obj_t stop, ql_obj_t step);
void ql_obj_slice_indices(ql_obj_t self_in, ql_int_t length, ql_bound_slice_t *result);

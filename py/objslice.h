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

// A slice's start, stop and step as machine integers, absent (None) bounds
// marked.  Converting them may run Python code (a bound's __int__), which may
// change the sliced sequence: its length is read only after this.
struct ql_slice_ints_t {
    ql_int_t start;
    ql_int_t stop;
    ql_int_t step;
    bool has_start;
    bool has_stop;
};

ql_obj_t ql_obj_new_slice(ql_obj_t start, ql_obj_t stop, ql_obj_t step);
// ValueError for a zero step.
void ql_obj_slice_get_ints(ql_obj_t self_in, ql_slice_ints_t *ints);
void ql_slice_resolve(const ql_slice_ints_t *ints, ql_int_t length, ql_bound_slice_t *result);
// Both, for a length that no Python code can change meanwhile.
void ql_obj_slice_indices(ql_obj_t self_in, ql_int_t length, ql_bound_slice_t *result);

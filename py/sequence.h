// Routines shared by the sequence types: slices, repetition, ordering,
// index and count.
#pragma once
#include "py/obj.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/runtime.h"

// Resolves a converted slice for copying loops; true when the step is 1.  A
// mutable sequence converts the slice (ql_obj_slice_get_ints) before it reads
// the length it passes here.
bool ql_seq_resolve_fast_slice(ql_uint_t len, const ql_slice_ints_t *ints, ql_bound_slice_t *indexes);
// Both steps, for a length that no Python code can change meanwhile.
bool ql_seq_get_fast_slice_indexes(ql_uint_t len, ql_obj_t slice, ql_bound_slice_t *indexes);
ql_obj_t ql_seq_extract_slice(const ql_obj_t *seq, ql_bound_slice_t *indexes);
size_t ql_seq_multiply_len(size_t item_sz, size_t len);
void ql_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest);
bool ql_seq_cmp_bytes(ql_uint_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2);
bool ql_seq_cmp_objs(ql_uint_t op, const ql_obj_t *items1, size_t len1, const ql_obj_t *items2, size_t len2);
// The number of leading positions below n where both arrays hold one and
// the same small int: the pairs an ordering comparison passes without
// running any code.
QL_ALWAYSINLINE size_t ql_seq_equal_small_int_prefix(const ql_obj_t *items1, const ql_obj_t *items2, size_t n) {
    size_t i = 0;
    while (i < n && items1[i] == items2[i] && ql_obj_is_small_int(items1[i])) {
        i++;
    }
    return i;
}
ql_obj_t ql_seq_index_obj(const ql_obj_t *items, size_t len, size_t n_args, const ql_obj_t *args);
ql_obj_t ql_seq_count_obj(const ql_obj_t *items, size_t len, ql_obj_t value);

// The comparing helpers read a list afresh at each step (ql_obj_items_t):
// each equality test may run Python code that changes it.
bool ql_seq_cmp_objs(ql_uint_t op, ql_obj_items_t seq1, ql_obj_items_t seq2);
ql_obj_t ql_seq_index_obj(ql_obj_items_t seq, size_t n_args, const ql_obj_t *args);
ql_obj_t ql_seq_count_obj(ql_obj_items_t seq, ql_obj_t value);
// Whether an item equals value, each compared as item == value in order:
// the answer of iterating the items (a list's are read afresh at each step).
bool ql_seq_contains(ql_obj_items_t seq, ql_obj_t value);

// Calls f with each item of an iterable, in its iterator's order.  An exact
// list or tuple is read as its iterator reads it (a list's length and items
// afresh at every step, since f may change it), without the iterator's calls.
template <class F>
inline void ql_seq_for_each(ql_obj_t iterable, F f) {
    if (ql_obj_is_type(iterable, &ql_type_list)) {
        const ql_obj_list_t *list = ql_obj_to_ptr<ql_obj_list_t>(iterable);
        for (size_t i = 0; i < list->len; i++) {
            f(list->items[i]);
        }
        return;
    }
    if (ql_obj_is_type(iterable, &ql_type_tuple)) {
        const ql_obj_tuple_t *tuple = ql_obj_to_ptr<ql_obj_tuple_t>(iterable);
        for (size_t i = 0; i < tuple->len; i++) {
            f(tuple->items[i]);
        }
        return;
    }
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(iterable, &iter_buf);
    ql_obj_t item;
    while ((item = ql_iternext(iter)) != QL_OBJ_NULL) {
        f(item);
    }
}

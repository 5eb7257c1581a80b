// Lists: the mutable sequence, and the operations other subsystems call to
// make and fill lists.  A list is a four-word object and a separately
// allocated item array whose spare slots hold the null handle.
#pragma once
#include "py/obj.h"

// A new list of n items copied from items, or left for the caller to fill
// when items is null.
ql_obj_t ql_obj_new_list(size_t n, const ql_obj_t *items);
// Initialises a list record in place (lists embedded in other records) for
// n items, which the caller fills.
void ql_obj_list_init(ql_obj_list_t *o, size_t n);
ql_obj_t ql_obj_list_append(ql_obj_t self_in, ql_obj_t arg);
// Appends count items of src, from position start on in steps of step, with
// the item array growing exactly as count single appends would grow it.
void ql_obj_list_append_stepped(ql_obj_t self_in, const ql_obj_t *src, int64_t start, int64_t step, size_t count);
void ql_obj_list_insert(ql_obj_t self_in, size_t index, ql_obj_t obj);
// Removes and answers the item at a position in 0..len-1.
ql_obj_t ql_obj_list_pop(ql_obj_t self_in, size_t index);
ql_obj_t ql_obj_list_remove(ql_obj_t self_in, ql_obj_t value);
ql_obj_t ql_obj_list_clear(ql_obj_t self_in);
// The sort method: self, then the keywords key and reverse.
ql_obj_t ql_obj_list_sort(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs);
ql_obj_t ql_obj_list_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args);
void ql_obj_list_get(ql_obj_t self_in, size_t *len, ql_obj_t **items);

// Subscripts the interpreter answers in line: the slot of an exact list's
// item (or, for loading, an exact tuple's) at a small-int index within the
// length, a negative index counting from the end.  Null for everything else,
// which takes the general path with its errors.
QL_ALWAYSINLINE ql_obj_t *ql_obj_seq_fast_slot(ql_obj_t *items, ql_uint_t len, ql_obj_t index) {
    if (!ql_obj_is_small_int(index)) {
        return nullptr;
    }
    ql_int_t i = QL_OBJ_SMALL_INT_VALUE(index);
    if (i < 0) {
        i += (ql_int_t)len;
    }
    return (ql_uint_t)i < len ? &items[i] : nullptr;
}
QL_ALWAYSINLINE ql_obj_t *ql_obj_list_fast_slot(ql_obj_t list, ql_obj_t index) {
    if (!ql_obj_is_type(list, &ql_type_list)) {
        return nullptr;
    }
    ql_obj_list_t *l = ql_obj_to_ptr<ql_obj_list_t>(list);
    return ql_obj_seq_fast_slot(l->items.get(), l->len, index);
}
QL_ALWAYSINLINE const ql_obj_t *ql_obj_load_fast_item(ql_obj_t seq, ql_obj_t index) {
    if (ql_obj_is_type(seq, &ql_type_tuple)) {
        ql_obj_tuple_t *t = ql_obj_to_ptr<ql_obj_tuple_t>(seq);
        return ql_obj_seq_fast_slot(t->items, t->len, index);
    }
    return ql_obj_list_fast_slot(seq, index);
}

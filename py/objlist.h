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

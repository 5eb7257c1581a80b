// set and frozenset: one record over the open-addressing hash set, two type
// objects sharing every slot.
#pragma once
#include "py/obj.h"

struct ql_obj_set_t {
    ql_obj_base_t base;
    ql_set_t set;
};

extern const ql_obj_type_t ql_type_set;
extern const ql_obj_type_t ql_type_frozenset;

// A new set holding the n items (duplicates collapse); the table starts
// with n slots.
ql_obj_t ql_obj_new_set(size_t n_args, ql_obj_t *items);
// Adds the item to the set when absent.
void ql_obj_set_store(ql_obj_t self_in, ql_obj_t item);

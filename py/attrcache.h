// The attribute lookup cache: what the class-tree walk found for a name on
// a class made at run time, so that a method found three classes up costs
// one probe instead of three dict searches.
//
// An entry keeps the slot of the class dict that holds the name (the value
// is read from the slot at each use, so a value stored over it needs no
// invalidation), or that no class of the tree holds it, or that the walk
// reaches a native type first (native types answer through their slots and
// an instance's native part, which the walk must ask each time).  Entries
// hold for one epoch: a change of the keys of any class's dict (any path:
// the class's attributes, the dict object handed to type(), a metaclass's
// namespace) or of where they stand, and every new class (it may stand
// where a collected class stood), start a new one.
#pragma once
#include "py/qlstate.h"

// The entry the pair maps to; it may hold another pair or an old epoch.
QL_ALWAYSINLINE ql_attr_cache_entry_t *ql_attr_cache_entry(const ql_obj_type_t *type, qstr attr) {
    uint32_t type_word = (uint32_t)QL_OBJ_FROM_PTR(type) >> 4;
    uint32_t attr_word = ((uint32_t)attr * 0x9E3779B1u) >> (32 - QL_ATTR_CACHE_BITS);
    return &QL_STATE_VM(attr_cache)[(type_word ^ attr_word) & (QL_ATTR_CACHE_SIZE - 1)];
}

// Whether the entry answers for the pair in this epoch.
QL_ALWAYSINLINE bool ql_attr_cache_holds(const ql_attr_cache_entry_t *entry, const ql_obj_type_t *type, qstr attr) {
    return entry->type.get() == type && entry->attr == (uint32_t)attr &&
           entry->epoch == QL_STATE_VM(attr_cache_epoch);
}

// Fills the entry for the pair with what a walk begun in `epoch` found.
void ql_attr_cache_store(ql_attr_cache_entry_t *entry, const ql_obj_type_t *type, qstr attr, uint32_t epoch,
                         ql_attr_cache_answer_t answer, const ql_obj_type_t *found_type, ql_map_elem_t *elem);

// Marks the map as the table of a class's dict (a fixed map never changes
// and is left as it is), and starts a new epoch.
void ql_attr_cache_add_class_dict(ql_map_t *map);

// Empties the cache: at every VM start.
void ql_attr_cache_reset(void);

// Dicts and OrderedDicts: the mapping type over a hash map, its views, the
// fixed constant dicts of module globals and type locals, and the
// operations other subsystems call to make and fill dicts.
#pragma once
#include "py/obj.h"

extern const ql_obj_type_t ql_type_ordereddict;
extern const ql_obj_type_t ql_type_dict_view;
extern const ql_obj_type_t ql_type_dict_view_it;
extern const ql_obj_dict_t ql_const_empty_dict_obj;

// A constant dict over a constant table: fixed, ordered, keys interned.
#define QL_DEFINE_CONST_DICT(dict_name, table_name) \
    const ql_obj_dict_t dict_name = {{&ql_type_dict}, \
        {1, 1, 1, 0, (ql_uint_t)QL_ARRAY_SIZE(table_name), (ql_uint_t)QL_ARRAY_SIZE(table_name), \
         const_cast<ql_map_elem_t *>(table_name)}}
#define QL_ROM_QSTR(q) QL_OBJ_NEW_QSTR(q)
#define QL_ROM_PTR(p) QL_OBJ_FROM_PTR(p)
#define QL_ROM_INT(i) QL_OBJ_NEW_SMALL_INT(i)

typedef enum {
    QL_DICT_VIEW_ITEMS = 0,
    QL_DICT_VIEW_KEYS = 1,
    QL_DICT_VIEW_VALUES = 2,
} ql_dict_view_kind_t;

ql_obj_t ql_obj_new_dict(size_t n_args);
void ql_obj_dict_init(ql_obj_dict_t *dict, size_t n_args);
// Adds or replaces an entry; TypeError on a fixed dict.  Answers the dict.
ql_obj_t ql_obj_dict_store(ql_obj_t self_in, ql_obj_t key, ql_obj_t value);
// The value, or KeyError carrying the key.
ql_obj_t ql_obj_dict_get(ql_obj_t self_in, ql_obj_t index);
// Removes the entry; KeyError when absent, TypeError on a fixed dict.
ql_obj_t ql_obj_dict_delete(ql_obj_t self_in, ql_obj_t key);
size_t ql_obj_dict_len(ql_obj_t self_in);
ql_obj_t ql_obj_dict_copy(ql_obj_t self_in);
void ql_ensure_not_fixed(const ql_obj_dict_t *dict);
ql_obj_t ql_obj_dict_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args);
// Whether o is laid out as a dict (a dict, an OrderedDict): its type makes
// new objects with the dict's constructor.  In line: attribute lookups ask it
// for every class dict they read.
inline bool ql_obj_is_dict_or_ordereddict(ql_obj_t o) {
    if (!ql_obj_is_obj(o)) {
        return false;
    }
    const ql_obj_type_t *type = ql_obj_to_ptr<ql_obj_base_t>(o)->type;
    return type == &ql_type_dict || QL_OBJ_TYPE_GET_SLOT_OR_NULL(type, make_new) == ql_obj_dict_make_new;
}

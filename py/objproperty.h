// Properties: a record of up to three accessor functions (getter, setter,
// deleter) that attribute access calls instead of reading or writing a
// member.  Built-in types keep constant ones in their locals tables; Python
// classes make them with property and its decorator methods.
#pragma once
#include "py/obj.h"

// Heap and constant properties alike; an absent accessor is None.  A
// property never changes once made.
struct ql_obj_property_t {
    ql_obj_base_t base;
    ql_obj_t proxy[3];
};

extern const ql_obj_type_t ql_type_property;

// The three accessors (getter, setter, deleter); *n_proxy is always 3.
const ql_obj_t *ql_obj_property_get(ql_obj_t self_in, size_t *n_proxy);

// Polymorphic iterators: the record (type, own next function, then the
// iterator's state) and the variant whose finaliser travels in the object.
#pragma once
#include "py/obj.h"

struct ql_obj_polymorph_iter_with_finaliser_t {
    ql_obj_base_t base;
    ql_code_ref<ql_fun_1_t> iternext;
    ql_code_ref<ql_fun_1_t> finaliser;
};

extern const ql_obj_type_t ql_type_polymorph_iter_with_finaliser;

// Calls the iterator's own finaliser.
ql_obj_t ql_obj_polymorph_iter_del(ql_obj_t self_in);

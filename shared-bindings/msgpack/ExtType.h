// msgpack.ExtType: an extension value, a type code and its payload.
#pragma once
#include "py/obj.h"
#include "shared-bindings/util/record_type.h"

struct mod_msgpack_extype_obj_t {
    ql_obj_base_t base;
    int32_t code;
    ql_obj_t data;
};

extern const ql_obj_type_t mod_msgpack_exttype_type;
BK_TYPE_OF(mod_msgpack_extype_obj_t, mod_msgpack_exttype_type);

// A read/write property over a block-input slot of a synthio record: the
// getter answers the stored object, the setter stores a number, None or a
// block (TypeError naming the property otherwise).
#pragma once
#include "py/objfun.h"
#include "shared-bindings/util/util.h"
#include "shared-module/synthio/block.h"

#define SYNTHIO_SLOT_PROPERTY(prefix, record_t, field, name)                                                \
    static ql_obj_t prefix##_get_##name(ql_obj_t self_in) {                                                 \
        return ql_obj_to_ptr<record_t>(self_in)->field.obj;                                                 \
    }                                                                                                       \
    static QL_DEFINE_CONST_FUN_OBJ_1(prefix##_get_##name##_obj, prefix##_get_##name);                       \
    static ql_obj_t prefix##_set_##name(ql_obj_t self_in, ql_obj_t value) {                                 \
        synthio_block_assign_slot(value, &ql_obj_to_ptr<record_t>(self_in)->field, QL_QSTR_##name);         \
        return ql_const_none;                                                                               \
    }                                                                                                       \
    static QL_DEFINE_CONST_FUN_OBJ_2(prefix##_set_##name##_obj, prefix##_set_##name);                       \
    static BK_PROPERTY_GETSET(prefix##_##name##_obj, &prefix##_get_##name##_obj, &prefix##_set_##name##_obj)

// A read-only property answering `expr` computed from `self`.
#define SYNTHIO_GETTER(prefix, record_t, name, expr)                                                        \
    static ql_obj_t prefix##_get_##name(ql_obj_t self_in) {                                                 \
        record_t *self = ql_obj_to_ptr<record_t>(self_in);                                                  \
        (void)self;                                                                                         \
        return (expr);                                                                                      \
    }                                                                                                       \
    static QL_DEFINE_CONST_FUN_OBJ_1(prefix##_get_##name##_obj, prefix##_get_##name);                       \
    static BK_PROPERTY_GETTER(prefix##_##name##_obj, &prefix##_get_##name##_obj)

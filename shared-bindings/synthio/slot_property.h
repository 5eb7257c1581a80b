// A read/write property over a block-input slot of a synthio or effect
// record: the getter answers the stored object, the setter stores a number,
// None or a block (TypeError naming the property otherwise).  The record's
// class names how to tell it deinitialised (bk_class_traits, kit.h).
#pragma once
#include "py/objfun.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/synthio/block.h"

// The getter and setter functions of a slot property, for the kit's rows.
#define SYNTHIO_SLOT_ACCESSORS_(prefix, record_t, field, name)                                              \
    static ql_obj_t prefix##_get_##name(record_t *self) {                                                   \
        return self->field.obj;                                                                             \
    }                                                                                                       \
    static void prefix##_set_##name(record_t *self, ql_obj_t value) {                                       \
        synthio_block_assign_slot(value, &self->field, QL_QSTR_##name);                                     \
    }

// Raises the deinitialised error when the record's class says it is.
#define SYNTHIO_SLOT_PROPERTY(prefix, record_t, field, name)                                                \
    SYNTHIO_SLOT_ACCESSORS_(prefix, record_t, field, name)                                                  \
    BK_GETSET(prefix##_##name##_obj, prefix##_get_##name, prefix##_set_##name)

// Stays readable and writable after deinit: the slot lives in the record
// itself, which deinit keeps.
#define SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(prefix, record_t, field, name)                                   \
    SYNTHIO_SLOT_ACCESSORS_(prefix, record_t, field, name)                                                  \
    BK_GETSET_AFTER_DEINIT(prefix##_##name##_obj, prefix##_get_##name, prefix##_set_##name)

// A read-only property answering `expr` computed from `self`.
#define SYNTHIO_GETTER(prefix, record_t, name, expr)                                                        \
    static ql_obj_t prefix##_get_##name(record_t *self) {                                                   \
        return (expr);                                                                                      \
    }                                                                                                       \
    BK_GET(prefix##_##name##_obj, prefix##_get_##name)

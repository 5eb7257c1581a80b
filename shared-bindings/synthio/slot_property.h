// A read/write property over a block-input slot of a synthio or effect
// record: the getter answers the stored object, the setter stores a number,
// None or a block (TypeError naming the property otherwise).  The record's
// class names how to tell it deinitialised (bk_class_traits, kit.h).
#pragma once
#include "py/objfun.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/synthio/block.h"

// What a slot keeps for `value` (a float object or the block), converted
// before the setter reaches a record that the conversion may deinit.
inline ql_obj_t synthio_block_converted(ql_obj_t value, qstr name) {
    synthio_block_slot_t slot;
    synthio_block_assign_slot(value, &slot, name);
    return slot.obj;
}

// The getter and setter functions of a slot property, for the kit's rows;
// `taken(self)` is the record the converted value goes into.
#define SYNTHIO_SLOT_ACCESSORS_(prefix, record_t, field, name, taken)                                       \
    static ql_obj_t prefix##_get_##name(record_t *self) {                                                   \
        return self->field.obj;                                                                             \
    }                                                                                                       \
    static void prefix##_set_##name(record_t *self, ql_obj_t value) {                                       \
        ql_obj_t converted = synthio_block_converted(value, QL_QSTR_##name);                                \
        taken(self)->field.obj = converted;                                                                 \
    }

// Raises the deinitialised error when the record's class says it is.
#define SYNTHIO_SLOT_PROPERTY(prefix, record_t, field, name)                                                \
    SYNTHIO_SLOT_ACCESSORS_(prefix, record_t, field, name, bk_live_after_conversion)                        \
    BK_GETSET(prefix##_##name##_obj, prefix##_get_##name, prefix##_set_##name)

// Stays readable and writable after deinit: the slot lives in the record
// itself, which deinit keeps.
#define SYNTHIO_SLOT_PROPERTY_AFTER_DEINIT(prefix, record_t, field, name)                                   \
    SYNTHIO_SLOT_ACCESSORS_(prefix, record_t, field, name, )                                                \
    BK_GETSET_AFTER_DEINIT(prefix##_##name##_obj, prefix##_get_##name, prefix##_set_##name)

// A read-only property answering `expr` computed from `self`.
#define SYNTHIO_GETTER(prefix, record_t, name, expr)                                                        \
    static ql_obj_t prefix##_get_##name(record_t *self) {                                                   \
        return (expr);                                                                                      \
    }                                                                                                       \
    BK_GET(prefix##_##name##_obj, prefix##_get_##name)

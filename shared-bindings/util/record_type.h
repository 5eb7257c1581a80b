// The Python type behind each native record, for the binding kit's self
// accessors (kit.h): a record's header names it once beside the type's
// declaration, `BK_TYPE_OF(displayio_bitmap_t, displayio_bitmap_type);`.
#pragma once
#include "py/obj.h"

// Specialised per record: `static const ql_obj_type_t *type()` for a record
// of one type, or `static ql_obj_t native(ql_obj_t self_in)` for a record
// that begins several types' records (it answers the object or raises
// TypeError).  A record with neither does not compile with the kit.
template <typename T>
struct bk_record_type;

#define BK_TYPE_OF(T, type_obj)                      \
    template <>                                      \
    struct bk_record_type<T> {                       \
        static const ql_obj_type_t *type() {         \
            return &(type_obj);                      \
        }                                            \
    }

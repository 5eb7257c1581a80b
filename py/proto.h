// Protocol records: constant records a type points to from its protocol
// slot, named by their first field.
#pragma once
#include "py/obj.h"

// The record in the protocol slot of the object's type when its name (first
// 16-bit field) is `name`, else null.
const void *ql_proto_get(uint16_t name, ql_obj_t obj);
// The same, raising TypeError naming the type and the protocol instead of
// answering null.
const void *ql_proto_get_or_throw(uint16_t name, ql_obj_t obj);

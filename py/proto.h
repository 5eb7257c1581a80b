// Protocol records: constant records a type points to from its protocol
// slot, named by their first field.
//
// An instance of a Python subclass of a native type carries its base's
// protocol slot, but the protocol's functions read the native record: the
// lookup below is the one place that finds the object they take, so no
// consumer ever casts such an instance to a record.
#pragma once
#include "py/obj.h"

// The record named `name` (first 16-bit field) of the object's type, else
// null.  On success *obj becomes the object the record's functions take:
// the object itself, or the native part of an instance of a Python subclass
// (NotImplementedError while its base __init__ has not run).  A consumer
// keeps that object, never the instance, wherever it holds storage of the
// record across calls: the instance may be given a new native part.
const void *ql_proto_get(uint16_t name, ql_obj_t *obj);
// The same, raising TypeError naming the type and the protocol instead of
// answering null.
const void *ql_proto_get_or_throw(uint16_t name, ql_obj_t *obj);

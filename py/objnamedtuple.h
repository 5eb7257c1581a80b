// Named tuples: tuple types made at run time whose items are also read by
// field name.  Instances are plain tuple records whose type is the
// named-tuple type.
#pragma once
#include "py/obj.h"
#include "py/objfun.h"

// The slots of a named-tuple type: its own constructor, printing and field
// access, the rest the tuple type's.
#define QL_NAMEDTUPLE_TYPE_SLOTS (8)

// A type-object header with room for its slots, then the field names.
// Allocated on the collected heap; instances keep it alive.
struct ql_obj_namedtuple_type_t {
    alignas(ql_obj_type_t) uint8_t header[sizeof(ql_obj_type_t) + QL_NAMEDTUPLE_TYPE_SLOTS * sizeof(void *)];
    ql_uint_t n_fields;
    qstr fields[];

    ql_obj_type_t *type() { return reinterpret_cast<ql_obj_type_t *>(header); }
};

typedef ql_obj_tuple_t ql_obj_namedtuple_t;

// The position of the first field of that name, or (size_t)-1.
size_t ql_obj_namedtuple_find_field(const ql_obj_namedtuple_type_t *type, qstr name);
// A zeroed record with room for n_fields names, each field interned from
// the str given (TypeError for anything else).
ql_obj_namedtuple_type_t *ql_obj_new_namedtuple_base(size_t n_fields, const ql_obj_t *fields);
// Fills the type header of a record whose field names are set: the
// named-tuple slots with the given constructor (a constant named-tuple type,
// such as time.struct_time, brings its own).
void ql_obj_namedtuple_init_type(ql_obj_namedtuple_type_t *o, qstr name, ql_make_new_fun_t make_new);
// T(*args, **kwargs): every field given exactly once, by position or name.
ql_obj_t ql_obj_namedtuple_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args);
void ql_obj_namedtuple_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind);
void ql_obj_namedtuple_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest);
// namedtuple(name, fields): fields a tuple or list of names, or one str of
// names separated by white space.
QL_DECLARE_CONST_FUN_OBJ_2(ql_namedtuple_obj);

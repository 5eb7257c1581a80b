// Tuples: the immutable sequence, the shared empty tuple and the accessors
// every subsystem uses to make and read tuples.
#pragma once
#include "py/obj.h"

extern const ql_obj_type_t ql_type_attrtuple;
extern const ql_obj_type_t ql_type_enumerate;

extern const ql_obj_tuple_t ql_const_empty_tuple_obj;
#define ql_const_empty_tuple (QL_OBJ_FROM_PTR(&ql_const_empty_tuple_obj))

// Tuples in read-only data have the heap layout.
typedef ql_obj_tuple_t ql_rom_obj_tuple_t;

// A new tuple of n items copied from items, or left for the caller to fill
// when items is null; n == 0 gives the shared empty tuple.
ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items);
// Length and inline items of a tuple (or an object laid out as one).
void ql_obj_tuple_get(ql_obj_t self_in, size_t *len, ql_obj_t **items);

ql_obj_t ql_obj_tuple_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args);
void ql_obj_tuple_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind);
ql_obj_t ql_obj_tuple_unary_op(ql_unary_op_t op, ql_obj_t self_in);
ql_obj_t ql_obj_tuple_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs);
ql_obj_t ql_obj_tuple_subscr(ql_obj_t self_in, ql_obj_t index, ql_obj_t value);
ql_obj_t ql_obj_tuple_getiter(ql_obj_t o_in, ql_obj_iter_buf_t *iter_buf);

// Attribute tuples: constant tuples whose items are also read by field
// name.  The record is the tuple layout followed by one word pointing at the
// array of field names (one word per name).  They are never made at run
// time.
template <size_t N>
struct ql_rom_obj_attrtuple_t {
    ql_obj_base_t base;
    ql_uint_t len;
    ql_obj_t items[N];
    ql_ptr<const qstr> fields;
};
// Prints a tuple as name=value pairs with the given field names.
void ql_obj_attrtuple_print_helper(const ql_print_t *print, const qstr *fields, ql_obj_tuple_t *o);

// Tuples: the immutable sequence with its items inline, the shared empty
// tuple, and the slots attribute tuples share.
#include "py/objtuple.h"

#include <cassert>
#include <cstring>

#include "py/argcheck.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/translate.h"

// Implements Python's tuple over a record that holds a length and then the items themselves.
// Construction, slicing, concatenation and repetition end in ql_obj_new_tuple, or give back an
// existing tuple such as the shared empty one. The operators return null for operands they do not
// handle, which leaves the next step to the runtime. A type counts as laid out like a tuple when
// its iter slot is ql_obj_tuple_getiter. An instance of a Python subclass keeps its items in a
// separate native tuple, so code that may receive one resolves it first and then reads len and
// items.
static bool is_tuple_layout(ql_obj_t obj) {
    const ql_obj_type_t *type = ql_obj_get_type(obj);
    return QL_OBJ_TYPE_HAS_SLOT(type, iter) && QL_OBJ_TYPE_GET_SLOT(type, iter) == (const void *)ql_obj_tuple_getiter;
}

// The object itself when it is laid out as a tuple, the native tuple of an
// instance of a Python subclass of tuple, else null.
static ql_obj_t tuple_subclass_helper(ql_obj_t obj) {
    assert(obj != QL_OBJ_NULL);
    if (is_tuple_layout(obj)) {
        return obj;
    }
    // Null here means that obj is no tuple at all. An instance whose native part is still the init
    // placeholder raises instead of returning.
    return ql_obj_cast_to_native_base(obj, QL_OBJ_FROM_PTR(&ql_type_tuple));
}

void ql_obj_tuple_get(ql_obj_t self_in, size_t *len, ql_obj_t **items) {
    assert(is_tuple_layout(self_in) && "tuple required");
    ql_obj_tuple_t *self = ql_obj_to_ptr<ql_obj_tuple_t>(self_in);
    *len = self->len;
    *items = self->items;
}

ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items) {
    if (n == 0) {
        return ql_const_empty_tuple;
    }
    ql_obj_tuple_t *o = ql_obj_malloc<ql_obj_tuple_t>(&ql_type_tuple, m_checked_size(n, sizeof(ql_obj_t)));
    o->len = (ql_uint_t)n;
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(ql_obj_t));
    }
    return QL_OBJ_FROM_PTR(o);
}

// type_in is not used: the result has the plain tuple type, and for a subclass it becomes the
// native part of the instance.
ql_obj_t ql_obj_tuple_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return ql_const_empty_tuple;
    }
    // Tuples never change, so an exact tuple can be shared instead of copied. A subclass instance
    // fails this test and is copied into a plain tuple by iteration.
    if (ql_obj_is_type(args[0], &ql_type_tuple)) {
        return args[0];
    }
    // Collect the items in a temporary array that doubles as it fills.
    size_t alloc = 4;
    size_t len = 0;
    ql_obj_t *items = m_new<ql_obj_t>(alloc);
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iterable = ql_getiter(args[0], &iter_buf);
    ql_obj_t item;
    while ((item = ql_iternext(iterable)) != QL_OBJ_NULL) {
        // Growth comes before the write. With five items, the fifth finds len 4 equal to alloc 4,
        // so the array becomes 8 long, and the final tuple still copies only 5.
        if (len >= alloc) {
            items = m_renew<ql_obj_t>(items, alloc * 2);
            alloc *= 2;
        }
        items[len++] = item;
    }
    ql_obj_t tuple = ql_obj_new_tuple(len, items);
    m_del(items);
    return tuple;
}

void ql_obj_tuple_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind) {
    ql_obj_tuple_t *o = ql_obj_to_ptr<ql_obj_tuple_t>(o_in);
    const char *item_separator = ", ";
    if (kind == PRINT_JSON) {
        ql_print_str(print, "[");
        // The cast requires that whoever prints with PRINT_JSON passes a ql_print_ext_t, since the
        // separator is read from its extra field.
        item_separator = reinterpret_cast<const ql_print_ext_t *>(print)->item_separator;
    } else {
        ql_print_str(print, "(");
        // Items print in repr form even under str(), so str(("a",)) shows the quotes.
        kind = PRINT_REPR;
    }
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ql_print_str(print, item_separator);
        }
        ql_obj_print_helper(print, o->items[i], kind);
    }
    if (kind == PRINT_JSON) {
        ql_print_str(print, "]");
    } else {
        // The trailing comma tells the one-item tuple (1,) from a parenthesised 1.
        if (o->len == 1) {
            ql_print_str(print, ",");
        }
        ql_print_str(print, ")");
    }
}

ql_obj_t ql_obj_tuple_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    ql_obj_tuple_t *self = ql_obj_to_ptr<ql_obj_tuple_t>(self_in);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(self->len != 0);
        case QL_UNARY_OP_LEN:
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)self->len);
        case QL_UNARY_OP_HASH: {
            // The seed is an address, so hash values hold only within the running program. The
            // item hashes are summed, so (1, 2) and (2, 1) collide and equality has to separate
            // them.
            ql_int_t hash = (ql_int_t)QL_OBJ_FROM_PTR(&ql_const_empty_tuple_obj);
            for (size_t i = 0; i < self->len; i++) {
                hash += QL_OBJ_SMALL_INT_VALUE(ql_unary_op(QL_UNARY_OP_HASH, self->items[i]));
            }
            return QL_OBJ_NEW_SMALL_INT(hash);
        }
        default:
            return QL_OBJ_NULL;
    }
}

ql_obj_t ql_obj_tuple_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    ql_obj_tuple_t *lhs = ql_obj_to_ptr<ql_obj_tuple_t>(lhs_in);
    switch (op) {
        case QL_BINARY_OP_ADD:
        // In-place add also builds a new tuple, because other references may hold the left one.
        case QL_BINARY_OP_INPLACE_ADD: {
            ql_obj_t rhs_native = tuple_subclass_helper(rhs_in);
            if (rhs_native == QL_OBJ_NULL) {
                return QL_OBJ_NULL;
            }
            ql_obj_tuple_t *rhs = ql_obj_to_ptr<ql_obj_tuple_t>(rhs_native);
            // The size is 1 * lhs->len + rhs->len, so lengths 2 and 3 give 5. Null items leave the
            // slots for the two copies below to fill.
            ql_obj_t res = ql_obj_new_tuple(m_checked_size(1, lhs->len, rhs->len), nullptr);
            // The shared empty tuple is constant and must not be written to, so it leaves before
            // the copies.
            if (res == ql_const_empty_tuple) {
                return res;
            }
            ql_obj_tuple_t *s = ql_obj_to_ptr<ql_obj_tuple_t>(res);
            memcpy(s->items, lhs->items, lhs->len * sizeof(ql_obj_t));
            memcpy(s->items + lhs->len, rhs->items, rhs->len * sizeof(ql_obj_t));
            return res;
        }
        case QL_BINARY_OP_MULTIPLY:
        case QL_BINARY_OP_INPLACE_MULTIPLY: {
            ql_int_t n;
            if (!ql_obj_get_int_maybe(rhs_in, &n)) {
                return QL_OBJ_NULL;
            }
            // This must precede the casts to size_t, where a negative n would turn into a huge
            // count. It also keeps the shared empty tuple from being filled below.
            if (n <= 0 || lhs->len == 0) {
                return ql_const_empty_tuple;
            }
            size_t len = ql_seq_multiply_len(lhs->len, (size_t)n);
            ql_obj_tuple_t *s = ql_obj_to_ptr<ql_obj_tuple_t>(ql_obj_new_tuple(len, nullptr));
            ql_seq_multiply(lhs->items, sizeof(ql_obj_t), lhs->len, (size_t)n, s->items);
            return QL_OBJ_FROM_PTR(s);
        }
        case QL_BINARY_OP_CONTAINS:
            // Other objects are searched by iteration.
            if (!ql_obj_is_type(lhs_in, &ql_type_tuple)) {
                return QL_OBJ_NULL;
            }
            return ql_obj_new_bool(ql_seq_contains(ql_obj_items_t{nullptr, lhs->items, lhs->len, QL_OBJ_NULL}, rhs_in));
        case QL_BINARY_OP_EQUAL:
        case QL_BINARY_OP_LESS:
        case QL_BINARY_OP_LESS_EQUAL:
        case QL_BINARY_OP_MORE:
        // Not-equal has no case here and gets null from the default, as does comparison with an
        // object that is not a tuple.
        case QL_BINARY_OP_MORE_EQUAL: {
            ql_obj_t rhs_native = tuple_subclass_helper(rhs_in);
            if (rhs_native == QL_OBJ_NULL) {
                return QL_OBJ_NULL;
            }
            ql_obj_tuple_t *rhs = ql_obj_to_ptr<ql_obj_tuple_t>(rhs_native);
            return ql_obj_new_bool(ql_seq_cmp_objs(op, lhs->items, lhs->len, rhs->items, rhs->len));
        }
        default:
            return QL_OBJ_NULL;
    }
}

ql_obj_t ql_obj_tuple_subscr(ql_obj_t self_in, ql_obj_t index, ql_obj_t value) {
    // The sentinel marks a read; null asks for deletion and anything else is a value to store.
    // Both changes are declined.
    if (value != QL_OBJ_SENTINEL) {
        return QL_OBJ_NULL;
    }
    const ql_obj_type_t *type = ql_obj_get_type(self_in);
    // A type that has this function in its subscr slot is read directly as a tuple record; any
    // other self is taken to its native tuple first.
    if (QL_OBJ_TYPE_GET_SLOT_OR_NULL(type, subscr) != ql_obj_tuple_subscr) {
        self_in = ql_obj_cast_to_native_base(self_in, QL_OBJ_FROM_PTR(&ql_type_tuple));
    }
    ql_obj_tuple_t *self = ql_obj_to_ptr<ql_obj_tuple_t>(self_in);
    if (ql_obj_is_type(index, &ql_type_slice)) {
        ql_bound_slice_t slice;
        if (!ql_seq_get_fast_slice_indexes(self->len, index, &slice)) {
            ql_raise_msg(&ql_type_NotImplementedError, QL_MSG(only_slices_with_step_1));
        }
        // For (1, 2, 3, 4)[1:3], start 1 and stop 3 copy two items from items + 1. An empty range
        // gives the shared empty tuple.
        return ql_obj_new_tuple((size_t)(slice.stop - slice.start), self->items + slice.start);
    }
    size_t pos = ql_get_index(ql_obj_get_type(self_in), self->len, index, false);
    return self->items[pos];
}

// The tuple iterator, built in the caller's four-word buffer.
struct ql_obj_tuple_it_t {
    ql_obj_base_t base;
    // Kept in each iterator because its type is the general ql_type_polymorph_iter, not one
    // specific to tuples.
    ql_code_ref<ql_fun_1_t> iternext;
    ql_ptr<ql_obj_tuple_t> tuple;
    // Index of the next item. It stops at the tuple's length, so an exhausted iterator keeps
    // answering null.
    ql_uint_t cur;
};
// ql_obj_tuple_getiter writes this record over the caller's buffer, so a larger record would
// overrun it.
static_assert(sizeof(ql_obj_tuple_it_t) == sizeof(ql_obj_iter_buf_t));

static ql_obj_t tuple_it_iternext(ql_obj_t self_in) {
    ql_obj_tuple_it_t *self = ql_obj_to_ptr<ql_obj_tuple_it_t>(self_in);
    if (self->cur < self->tuple->len) {
        return self->tuple->items[self->cur++];
    }
    return QL_OBJ_NULL;
}

// Allocates nothing: the iterator is valid only as long as iter_buf is. The function's address
// also identifies the tuple layout, so a type may use it as its iter slot only if its records
// start like ql_obj_tuple_t.
ql_obj_t ql_obj_tuple_getiter(ql_obj_t o_in, ql_obj_iter_buf_t *iter_buf) {
    ql_obj_tuple_it_t *it = reinterpret_cast<ql_obj_tuple_it_t *>(iter_buf);
    it->base.type = &ql_type_polymorph_iter;
    it->iternext = tuple_it_iternext;
    it->tuple = ql_obj_to_ptr<ql_obj_tuple_t>(o_in);
    it->cur = 0;
    return QL_OBJ_FROM_PTR(it);
}

static ql_obj_t tuple_count(ql_obj_t self_in, ql_obj_t value) {
    ql_obj_tuple_t *self = ql_obj_to_ptr<ql_obj_tuple_t>(tuple_subclass_helper(self_in));
    return ql_seq_count_obj(self->items, self->len, value);
}

static ql_obj_t tuple_index(size_t n_args, const ql_obj_t *args) {
    ql_obj_tuple_t *self = ql_obj_to_ptr<ql_obj_tuple_t>(tuple_subclass_helper(args[0]));
    return ql_seq_index_obj(self->items, self->len, n_args, args);
}

static QL_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);
// The limits include self: the value is required, and up to two more arguments may follow.
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

static const ql_rom_map_elem_t tuple_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_count), QL_ROM_PTR(&tuple_count_obj)},
    {QL_ROM_QSTR(QL_QSTR_index), QL_ROM_PTR(&tuple_index_obj)},
};
static QL_DEFINE_CONST_DICT(tuple_locals_dict, tuple_locals_dict_table);

// The make_new slot is also what lets Python classes derive from tuple, since ql_obj_new_type
// rejects a base without one.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_tuple, QL_QSTR_tuple, QL_TYPE_FLAG_JSON, make_new, ql_obj_tuple_make_new, print,
                         ql_obj_tuple_print, unary_op, ql_obj_tuple_unary_op, binary_op, ql_obj_tuple_binary_op,
                         subscr, ql_obj_tuple_subscr, iter, ql_obj_tuple_getiter, locals_dict, &tuple_locals_dict);

// Compared by address through ql_const_empty_tuple, so it must stay a single object.
const ql_obj_tuple_t ql_const_empty_tuple_obj = {{&ql_type_tuple}, 0};

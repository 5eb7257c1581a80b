// deque: a bounded double-ended queue over a ring of slots allocated once.
// The ring has one slot more than the maximum length, so that full and
// empty differ; appending to a full deque discards the item at the other
// end, or raises IndexError when flag bit 0 asks for that.
#include <cassert>

#include "py/misc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/translate.h"

// Keeps up to maxlen items in a ring of alloc slots, the leftmost at i_get and the first free
// place on the right at i_put; the two are equal just when the deque is empty. Appends and pops
// step these positions with next_slot and prev_slot, so no item is ever shifted. Construction and
// extend feed their items through deque_append, which puts the overflow rule in force there too.
// Indexing turns an offset from the left end into a slot, and the iterator walks from i_get until
// it meets i_put.
struct ql_obj_deque_t {
    ql_obj_base_t base;
    ql_uint_t alloc;
    ql_uint_t i_get;
    ql_uint_t i_put;
    ql_ptr<ql_obj_t> items;
    uint32_t flags;
};

#define QL_DEQUE_FLAG_CHECK_OVERFLOW (1)

extern const ql_obj_type_t ql_type_deque;

// The deque record of a deque or of an instance of a class derived from it.
static ql_obj_deque_t *native_deque(ql_obj_t self_in) {
    ql_obj_t native = ql_obj_cast_to_native_base(self_in, QL_OBJ_FROM_PTR(&ql_type_deque));
    assert(native != QL_OBJ_NULL && "deque required");
    return ql_obj_to_ptr<ql_obj_deque_t>(native);
}

static size_t deque_len(const ql_obj_deque_t *self) {
    // When the filled part wraps, alloc is added before i_get is taken away, so the unsigned sum
    // never drops below zero: with alloc 5, i_get 3 and i_put 1 it gives 1 + 5 - 3 = 3, for slots
    // 3, 4 and 0.
    return self->i_put >= self->i_get ? self->i_put - self->i_get : self->i_put + self->alloc - self->i_get;
}

static ql_uint_t next_slot(const ql_obj_deque_t *self, ql_uint_t i) {
    return i + 1 == self->alloc ? 0 : i + 1;
}

static ql_uint_t prev_slot(const ql_obj_deque_t *self, ql_uint_t i) {
    return i == 0 ? self->alloc - 1 : i - 1;
}

static ql_obj_t deque_append(ql_obj_t self_in, ql_obj_t arg) {
    ql_obj_deque_t *self = native_deque(self_in);
    ql_uint_t next = next_slot(self, self->i_put);
    if ((self->flags & QL_DEQUE_FLAG_CHECK_OVERFLOW) && next == self->i_get) {
        ql_raise_IndexError(QL_MSG(deque_full));
    }
    // With alloc 4, i_get 0 and i_put 3 the deque is full: the item goes into slot 3, i_put
    // becomes 0 and i_get moves to 1, leaving slots 1, 2 and 3 filled.
    self->items[self->i_put] = arg;
    self->i_put = next;
    if (self->i_put == self->i_get) {
        // The ring overflowed: the leftmost item goes.
        self->i_get = next_slot(self, next);
    }
    return ql_const_none;
}

static ql_obj_t deque_appendleft(ql_obj_t self_in, ql_obj_t arg) {
    ql_obj_deque_t *self = native_deque(self_in);
    ql_uint_t prev = prev_slot(self, self->i_get);
    if ((self->flags & QL_DEQUE_FLAG_CHECK_OVERFLOW) && prev == self->i_put) {
        ql_raise_IndexError(QL_MSG(deque_full));
    }
    // i_get points at a filled slot, so it steps back before the store, the reverse of
    // deque_append. With alloc 4, i_get 0 and i_put 3 the item goes into slot 3 and i_put falls
    // back to 2, which drops the item that was there.
    self->i_get = prev;
    self->items[prev] = arg;
    if (self->i_get == self->i_put) {
        // The ring overflowed: the rightmost item goes.
        self->i_put = prev_slot(self, prev);
    }
    return ql_const_none;
}

static ql_obj_t deque_extend(ql_obj_t self_in, ql_obj_t arg_in) {
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(arg_in, &iter_buf);
    ql_obj_t item;
    while ((item = ql_iternext(iter)) != QL_OBJ_NULL) {
        deque_append(self_in, item);
    }
    return ql_const_none;
}

static ql_obj_t deque_pop(ql_obj_t self_in) {
    ql_obj_deque_t *self = native_deque(self_in);
    if (self->i_get == self->i_put) {
        ql_raise_IndexError(QL_MSG(deque_empty));
    }
    // i_put is one past the rightmost item, so it steps back first and then names the slot to
    // empty.
    self->i_put = prev_slot(self, self->i_put);
    ql_obj_t item = self->items[self->i_put];
    self->items[self->i_put] = QL_OBJ_NULL;
    return item;
}

static ql_obj_t deque_popleft(ql_obj_t self_in) {
    ql_obj_deque_t *self = native_deque(self_in);
    if (self->i_get == self->i_put) {
        ql_raise_IndexError(QL_MSG(deque_empty));
    }
    ql_obj_t item = self->items[self->i_get];
    self->items[self->i_get] = QL_OBJ_NULL;
    self->i_get = next_slot(self, self->i_get);
    return item;
}

// deque(iterable, maxlen[, flags])
static ql_obj_t deque_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(2, 3, false));
    ql_int_t maxlen = ql_obj_get_int(args[1]);
    if (maxlen < 0) {
        ql_raise_ValueError(QL_NO_MSG);
    }
    ql_obj_deque_t *o = ql_obj_malloc<ql_obj_deque_t>(type);
    // A maxlen of 0 gives a ring of one slot, where both positions stay 0 and an append drops its
    // item at once, unless the flag makes it raise.
    o->alloc = (ql_uint_t)maxlen + 1;
    o->i_get = 0;
    o->i_put = 0;
    o->items = m_new<ql_obj_t>(o->alloc);
    // The flags must be in place before deque_extend below, since the initial items are subject to
    // them: an iterable longer than maxlen either keeps its last items or raises.
    o->flags = n_args > 2 ? (uint32_t)ql_obj_get_int(args[2]) : 0;
    ql_obj_t self = QL_OBJ_FROM_PTR(o);
    deque_extend(self, args[0]);
    return self;
}

static ql_obj_t deque_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    ql_obj_deque_t *self = native_deque(self_in);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(self->i_get != self->i_put);
        case QL_UNARY_OP_LEN:
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)deque_len(self));
        default:
            return QL_OBJ_NULL;
    }
}

static ql_obj_t deque_subscr(ql_obj_t self_in, ql_obj_t index, ql_obj_t value) {
    // A null value asks for deletion, which is declined; the sentinel further down asks for a
    // read, and anything else is stored.
    if (value == QL_OBJ_NULL) {
        return QL_OBJ_NULL;
    }
    ql_obj_deque_t *self = native_deque(self_in);
    // The index is converted (which may run code that changes the deque)
    // before the deque's length and slots are read.
    ql_int_t index_int = ql_obj_get_index_int(&ql_type_deque, index);
    // Both parts are below alloc, so one subtraction is enough to wrap the sum: with alloc 5 and
    // i_get 3, index 2 gives 5, which becomes slot 0.
    size_t slot = self->i_get + ql_index_in_len(index_int, deque_len(self), false);
    if (slot >= self->alloc) {
        slot -= self->alloc;
    }
    if (value == QL_OBJ_SENTINEL) {
        return self->items[slot];
    }
    self->items[slot] = value;
    return ql_const_none;
}

// The iterator, built in the caller's buffer, reads the live deque: it ends
// at whatever slot the deque fills next.
struct ql_obj_deque_it_t {
    ql_obj_base_t base;
    ql_code_ref<ql_fun_1_t> iternext;
    ql_ptr<ql_obj_deque_t> deque;
    ql_uint_t cur;
};
// The iterator is written over the caller's buffer by deque_getiter, so it must not outgrow it.
static_assert(sizeof(ql_obj_deque_it_t) <= sizeof(ql_obj_iter_buf_t));

static ql_obj_t deque_it_iternext(ql_obj_t self_in) {
    ql_obj_deque_it_t *self = ql_obj_to_ptr<ql_obj_deque_it_t>(self_in);
    ql_obj_deque_t *deque = self->deque;
    if (self->cur == deque->i_put) {
        return QL_OBJ_NULL;
    }
    ql_obj_t item = deque->items[self->cur];
    self->cur = next_slot(deque, self->cur);
    return item;
}

static ql_obj_t deque_getiter(ql_obj_t self_in, ql_obj_iter_buf_t *iter_buf) {
    ql_obj_deque_t *self = native_deque(self_in);
    ql_obj_deque_it_t *it = reinterpret_cast<ql_obj_deque_it_t *>(iter_buf);
    it->base.type = &ql_type_polymorph_iter;
    it->iternext = deque_it_iternext;
    it->deque = self;
    it->cur = self->i_get;
    return QL_OBJ_FROM_PTR(it);
}

static QL_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, deque_append);
static QL_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, deque_appendleft);
static QL_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, deque_extend);
static QL_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);
static QL_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

static const ql_rom_map_elem_t deque_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_append), QL_ROM_PTR(&deque_append_obj)},
    {QL_ROM_QSTR(QL_QSTR_appendleft), QL_ROM_PTR(&deque_appendleft_obj)},
    {QL_ROM_QSTR(QL_QSTR_extend), QL_ROM_PTR(&deque_extend_obj)},
    {QL_ROM_QSTR(QL_QSTR_pop), QL_ROM_PTR(&deque_pop_obj)},
    {QL_ROM_QSTR(QL_QSTR_popleft), QL_ROM_PTR(&deque_popleft_obj)},
};
static QL_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_deque, QL_QSTR_deque, QL_TYPE_FLAG_NONE, make_new, deque_make_new, unary_op,
                         deque_unary_op, subscr, deque_subscr, iter, deque_getiter, locals_dict, &deque_locals_dict);

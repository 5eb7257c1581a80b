// Lists: growth and shrink of the item array, sort, slices, methods and
// operators.  Spare slots of the item array always hold the null handle, so
// the collector (which scans the whole array) keeps no dead item alive.
#include "py/objlist.h"

#include <cassert>
#include <cstring>

#include "py/argcheck.h"
#include "py/loopcheck.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/translate.h"

#define LIST_MIN_ALLOC (4)

static __attribute__((noinline)) ql_obj_list_t *native_list_of_subclass(ql_obj_t self_in) {
    ql_obj_t native = ql_obj_cast_to_native_base(self_in, QL_OBJ_FROM_PTR(&ql_type_list));
    assert(native != QL_OBJ_NULL && "list required");
    return ql_obj_to_ptr<ql_obj_list_t>(native);
}

// The native list of a list or of an instance of a Python subclass.
QL_ALWAYSINLINE static ql_obj_list_t *native_list(ql_obj_t self_in) {
    if (QL_LIKELY(ql_obj_is_type(self_in, &ql_type_list))) {
        return ql_obj_to_ptr<ql_obj_list_t>(self_in);
    }
    return native_list_of_subclass(self_in);
}

static void clear_slots(ql_obj_t *items, size_t n) {
    memset(items, 0, n * sizeof(ql_obj_t));
}

void ql_obj_list_init(ql_obj_list_t *o, size_t n) {
    o->base.type = &ql_type_list;
    o->alloc = (ql_uint_t)(n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n);
    o->len = (ql_uint_t)n;
    o->items = m_new<ql_obj_t>(o->alloc);
    clear_slots(o->items.get() + n, o->alloc - n);
}

static ql_obj_list_t *list_new(size_t n) {
    ql_obj_list_t *o = ql_obj_malloc<ql_obj_list_t>(&ql_type_list);
    ql_obj_list_init(o, n);
    return o;
}

ql_obj_t ql_obj_new_list(size_t n, const ql_obj_t *items) {
    ql_obj_list_t *o = list_new(n);
    if (items != nullptr) {
        memcpy(o->items.get(), items, n * sizeof(ql_obj_t));
    }
    return QL_OBJ_FROM_PTR(o);
}

void ql_obj_list_get(ql_obj_t self_in, size_t *len, ql_obj_t **items) {
    ql_obj_list_t *self = native_list(self_in);
    *len = self->len;
    *items = self->items;
}

// Reallocates the item array to new_alloc slots.  The array is replaced
// before anything moves, so a MemoryError leaves the list as it was.
static void list_realloc(ql_obj_list_t *self, size_t new_alloc) {
    self->items = m_renew<ql_obj_t>(self->items.get(), new_alloc);
    self->alloc = (ql_uint_t)new_alloc;
}

// Doubles a full item array, as an append needs it.
static __attribute__((noinline)) void list_grow_for_append(ql_obj_list_t *self) {
    size_t old_alloc = self->alloc;
    list_realloc(self, old_alloc * 2);
    clear_slots(self->items.get() + old_alloc, self->alloc - old_alloc);
}

ql_obj_t ql_obj_list_append(ql_obj_t self_in, ql_obj_t arg) {
    ql_obj_list_t *self = native_list(self_in);
    if (QL_UNLIKELY(self->len >= self->alloc)) {
        list_grow_for_append(self);
    }
    self->items[self->len++] = arg;
    return ql_const_none;
}

void ql_obj_list_append_stepped(ql_obj_t self_in, const ql_obj_t *src, int64_t start, int64_t step, size_t count) {
    ql_obj_list_t *self = native_list(self_in);
    while (count > 0) {
        if (self->len >= self->alloc) {
            // The item is read before the growth, which may run finalisers,
            // as a single append would have it.
            ql_obj_t item = src[start];
            start += step;
            list_grow_for_append(self);
            self->items[self->len++] = item;
            count--;
            continue;
        }
        size_t take = self->alloc - self->len;
        if (take > count) {
            take = count;
        }
        ql_obj_t *dest = self->items.get() + self->len;
        for (size_t i = 0; i < take; i++, start += step) {
            dest[i] = src[start];
        }
        self->len += (ql_uint_t)take;
        count -= take;
    }
}

static ql_obj_t list_extend_from_iter(ql_obj_t list, ql_obj_t iterable) {
    ql_seq_for_each(iterable, [list](ql_obj_t item) { ql_obj_list_append(list, item); });
    return list;
}

static ql_obj_t list_extend(ql_obj_t self_in, ql_obj_t arg_in) {
    if (ql_obj_is_type(arg_in, &ql_type_list)) {
        ql_obj_list_t *self = native_list(self_in);
        ql_obj_list_t *arg = ql_obj_to_ptr<ql_obj_list_t>(arg_in);
        // Read before any growth: extending a list by itself doubles it.
        size_t arg_len = arg->len;
        size_t total = self->len + arg_len;
        if (self->alloc < total) {
            list_realloc(self, total + LIST_MIN_ALLOC);
            clear_slots(self->items.get() + total, LIST_MIN_ALLOC);
        }
        memcpy(self->items.get() + self->len, arg->items.get(), arg_len * sizeof(ql_obj_t));
        self->len = (ql_uint_t)total;
    } else {
        list_extend_from_iter(self_in, arg_in);
    }
    return ql_const_none;
}

void ql_obj_list_insert(ql_obj_t self_in, size_t index, ql_obj_t obj) {
    ql_obj_list_t *self = native_list(self_in);
    ql_obj_list_append(self_in, ql_const_none);
    ql_obj_t *items = self->items;
    memmove(items + index + 1, items + index, (self->len - 1 - index) * sizeof(ql_obj_t));
    items[index] = obj;
}

ql_obj_t ql_obj_list_pop(ql_obj_t self_in, size_t index) {
    ql_obj_list_t *self = native_list(self_in);
    if (self->len == 0) {
        ql_raise_msg_varg(&ql_type_IndexError, QL_MSG(pop_from_empty), (qstr)QL_QSTR_list);
    }
    assert(index < self->len);
    ql_obj_t *items = self->items;
    ql_obj_t ret = items[index];
    self->len -= 1;
    memmove(items + index, items + index + 1, (self->len - index) * sizeof(ql_obj_t));
    items[self->len] = QL_OBJ_NULL;
    if (self->alloc > LIST_MIN_ALLOC && 2 * self->len < self->alloc) {
        list_realloc(self, self->alloc / 2);
    }
    return ret;
}

ql_obj_t ql_obj_list_clear(ql_obj_t self_in) {
    ql_obj_list_t *self = native_list(self_in);
    self->len = 0;
    list_realloc(self, LIST_MIN_ALLOC);
    clear_slots(self->items, LIST_MIN_ALLOC);
    return ql_const_none;
}

// --- sort ----------------------------------------------------------------------------

// The state of one sort: the key function (null for none), the less-than
// answer that means in order, and the items being sorted.  The comparisons
// and the key run Python code that may change the list, so the sort works on
// the list's own item array taken out of it: meanwhile the list is empty, and
// changes made to it are undone when the items go back.
struct sort_state_t {
    ql_obj_t key_fn;
    bool in_order;
    ql_obj_t *items;
};

static ql_obj_t sort_key(const sort_state_t *st, ql_obj_t item) {
    return st->key_fn == QL_OBJ_NULL ? item : ql_call_function_1(st->key_fn, item);
}

// a < b for two keys of one exact built-in type whose order runs no code
// (floats, str and tuple; the caller decides small ints): the answer the
// operator dispatch would give, found without it.  False in *decided for
// any other pair.
static bool sort_less_direct(ql_obj_t a, ql_obj_t b, bool *decided) {
    *decided = true;
    if (ql_obj_is_float(a) && ql_obj_is_float(b)) {
        return ql_obj_float_get(a) < ql_obj_float_get(b);
    }
    if (ql_obj_is_type(a, &ql_type_tuple) && ql_obj_is_type(b, &ql_type_tuple)) {
        const ql_obj_tuple_t *ta = ql_obj_to_ptr<ql_obj_tuple_t>(a), *tb = ql_obj_to_ptr<ql_obj_tuple_t>(b);
        size_t n = ta->len < tb->len ? ta->len : tb->len;
        size_t i = ql_seq_equal_small_int_prefix(ta->items, tb->items, n);
        if (i < n && ql_obj_is_small_int(ta->items[i]) && ql_obj_is_small_int(tb->items[i])) {
            return QL_OBJ_SMALL_INT_VALUE(ta->items[i]) < QL_OBJ_SMALL_INT_VALUE(tb->items[i]);
        }
        return ql_seq_cmp_objs(QL_BINARY_OP_LESS, ta->items + i, ta->len - i, tb->items + i, tb->len - i);
    }
    if (ql_obj_is_exact_str(a) && ql_obj_is_exact_str(b)) {
        size_t len_a, len_b;
        const char *data_a = ql_obj_str_get_data_no_check(a, &len_a);
        const char *data_b = ql_obj_str_get_data_no_check(b, &len_b);
        return ql_seq_cmp_bytes(QL_BINARY_OP_LESS, (const uint8_t *)data_a, len_a, (const uint8_t *)data_b, len_b);
    }
    *decided = false;
    return false;
}

static QL_ALWAYSINLINE bool sort_less_in_order(const sort_state_t *st, ql_obj_t a, ql_obj_t b) {
    if (ql_obj_is_small_int(a) && ql_obj_is_small_int(b)) {
        return (QL_OBJ_SMALL_INT_VALUE(a) < QL_OBJ_SMALL_INT_VALUE(b)) == st->in_order;
    }
    bool decided;
    bool less = sort_less_direct(a, b, &decided);
    if (decided) {
        return less == st->in_order;
    }
    // Any answer counts by its truth, as a condition would.
    return ql_obj_is_true(ql_binary_op(QL_BINARY_OP_LESS, a, b)) == st->in_order;
}

static void sort_swap(const sort_state_t *st, ql_int_t i, ql_int_t j) {
    ql_obj_t t = st->items[i];
    st->items[i] = st->items[j];
    st->items[j] = t;
}

// Sifts the item at root down the max-heap of positions head..head+count-1.
__attribute__((noinline)) static void sort_sift_down(const sort_state_t *st, ql_int_t head, ql_int_t root, ql_int_t count) {
    for (;;) {
        ql_int_t child = 2 * root + 1;
        if (child >= count) {
            return;
        }
        if (child + 1 < count &&
            sort_less_in_order(st, sort_key(st, st->items[head + child]), sort_key(st, st->items[head + child + 1]))) {
            ++child;
        }
        if (!sort_less_in_order(st, sort_key(st, st->items[head + root]), sort_key(st, st->items[head + child]))) {
            return;
        }
        sort_swap(st, head + root, head + child);
        root = child;
    }
}

// Sorts positions head..tail inclusive by a heap, in place and without
// recursion: n log n whatever the order, for a range the quicksort keeps
// splitting one item at a time.  Each sift is a turn of a native loop.
__attribute__((noinline)) static void sort_heapsort(const sort_state_t *st, ql_int_t head, ql_int_t tail) {
    ql_int_t count = tail - head + 1;
    for (ql_int_t root = count / 2 - 1; root >= 0; --root) {
        sort_sift_down(st, head, root, count);
        ql_loop_turn(1);
    }
    for (ql_int_t end = count - 1; end > 0; --end) {
        sort_swap(st, head, head + end);
        sort_sift_down(st, head, 0, end);
        ql_loop_turn(1);
    }
}

// Ranges this short never leave the quicksort: their worst case is small.
constexpr ql_int_t SORT_HEAP_MIN = 16;

// Sorts positions head..tail inclusive; recursion goes into the smaller
// part so its depth stays logarithmic.  A partition is a turn of a native
// loop as long as its range.  The last item is the pivot, so input in order
// or in reverse order splits one item at a time: a range that has used up
// its budget of partitions (four times the logarithm of the whole length,
// which scattered input does not reach, so its order of key calls and of
// equal items stays that of the quicksort) is finished by a heap sort
// instead, and the work stays n log n on every input.
static void ql_quicksort(const sort_state_t *st, ql_int_t head, ql_int_t tail, unsigned budget) {
    ql_cstack_check();
    while (head < tail) {
        if (budget == 0 && tail - head + 1 > SORT_HEAP_MIN) {
            sort_heapsort(st, head, tail);
            return;
        }
        if (budget > 0) {
            --budget;
        }
        ql_loop_turn((size_t)(tail - head + 1));
        ql_obj_t v = sort_key(st, st->items[tail]);
        ql_int_t h = head - 1;
        ql_int_t t = tail;
        for (;;) {
            do {
                ++h;
            } while (h < t && sort_less_in_order(st, sort_key(st, st->items[h]), v));
            do {
                --t;
            } while (h < t && sort_less_in_order(st, v, sort_key(st, st->items[t])));
            if (h >= t) {
                break;
            }
            sort_swap(st, h, t);
        }
        sort_swap(st, h, tail);
        if (t - head < tail - h - 1) {
            ql_quicksort(st, head, t, budget);
            head = h + 1;
        } else {
            ql_quicksort(st, h + 1, tail, budget);
            tail = t;
        }
    }
}

ql_obj_t ql_obj_list_sort(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_key, QL_ARG_KW_ONLY | QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_reverse, QL_ARG_KW_ONLY | QL_ARG_BOOL, {.u_bool = false}},
    };
    ql_arg_val_t vals[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, args + 1, kwargs, QL_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ql_obj_list_t *self = native_list(args[0]);
    size_t len = self->len;
    if (len <= 1) {
        return ql_const_none;
    }
    size_t alloc = self->alloc;
    sort_state_t st = {vals[0].u_obj == ql_const_none ? QL_OBJ_NULL : vals[0].u_obj,
                       !vals[1].u_bool, self->items};
    // The empty stand-in is made before the items leave the list, so a
    // MemoryError leaves the list as it was.
    ql_obj_t *stand_in = m_new<ql_obj_t>(LIST_MIN_ALLOC);
    self->items = stand_in;
    self->alloc = LIST_MIN_ALLOC;
    self->len = 0;
    nlr_buf_t nlr;
    bool raised = nlr_push(&nlr) != 0;
    if (!raised) {
        unsigned budget = 0;
        for (size_t n = len; n > 1; n >>= 1) {
            budget += 4;
        }
        ql_quicksort(&st, 0, (ql_int_t)len - 1, budget);
        nlr_pop();
    }
    // Every original item goes back, whatever the comparisons did.
    bool modified = self->len != 0 || self->items.get() != stand_in;
    m_del(self->items.get());
    self->items = st.items;
    self->alloc = (ql_uint_t)alloc;
    self->len = (ql_uint_t)len;
    if (raised) {
        nlr_jump(nlr.ret_val);
    }
    if (modified) {
        ql_raise_ValueError(QL_MSG(list_modified_during_sort));
    }
    return ql_const_none;
}

// --- methods -------------------------------------------------------------------------

static ql_obj_t list_copy(ql_obj_t self_in) {
    ql_obj_list_t *self = native_list(self_in);
    return ql_obj_new_list(self->len, self->items);
}

static ql_obj_t list_count(ql_obj_t self_in, ql_obj_t value) {
    return ql_seq_count_obj(ql_obj_items_of_list(native_list(self_in)), value);
}

static ql_obj_t list_index(size_t n_args, const ql_obj_t *args) {
    return ql_seq_index_obj(ql_obj_items_of_list(native_list(args[0])), n_args, args);
}

static ql_obj_t list_insert(ql_obj_t self_in, ql_obj_t idx, ql_obj_t obj) {
    ql_obj_list_t *self = native_list(self_in);
    // A TypeError for a non-integer index, rather than reading its bits.
    ql_int_t index = ql_obj_get_int(idx);
    ql_int_t len = (ql_int_t)self->len;
    if (index < 0) {
        index += len;
        if (index < 0) {
            index = 0;
        }
    }
    if (index > len) {
        index = len;
    }
    ql_obj_list_insert(self_in, (size_t)index, obj);
    return ql_const_none;
}

static ql_obj_t list_pop(size_t n_args, const ql_obj_t *args) {
    ql_obj_list_t *self = native_list(args[0]);
    ql_obj_t index = n_args == 1 ? QL_OBJ_NEW_SMALL_INT(-1) : args[1];
    ql_int_t i = ql_obj_get_index_int(&ql_type_list, index);
    return ql_obj_list_pop(args[0], ql_index_in_len(i, self->len, false));
}

ql_obj_t ql_obj_list_remove(ql_obj_t self_in, ql_obj_t value) {
    ql_obj_t args[] = {self_in, value};
    size_t pos = (size_t)QL_OBJ_SMALL_INT_VALUE(list_index(2, args));
    // The equality test may have shortened the list: an item that is gone
    // needs no removing.
    if (pos < native_list(self_in)->len) {
        ql_obj_list_pop(self_in, pos);
    }
    return ql_const_none;
}

static ql_obj_t list_reverse(ql_obj_t self_in) {
    ql_obj_list_t *self = native_list(self_in);
    ql_obj_t *items = self->items;
    for (size_t i = 0, j = self->len; i + 1 < j; i++, j--) {
        ql_obj_t t = items[i];
        items[i] = items[j - 1];
        items[j - 1] = t;
    }
    return ql_const_none;
}

// --- slots ------------------------------------------------------------------------------

ql_obj_t ql_obj_list_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 1, false));
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    if (n_args == 1) {
        list_extend_from_iter(list, args[0]);
    }
    return list;
}

static void list_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind) {
    ql_obj_list_t *o = native_list(o_in);
    const char *item_separator = ", ";
    if (kind == PRINT_JSON) {
        item_separator = reinterpret_cast<const ql_print_ext_t *>(print)->item_separator;
    } else {
        kind = PRINT_REPR;
    }
    ql_print_str(print, "[");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ql_print_str(print, item_separator);
        }
        ql_obj_print_helper(print, o->items[i], kind);
    }
    ql_print_str(print, "]");
}

static ql_obj_t list_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    ql_obj_list_t *self = native_list(self_in);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(self->len != 0);
        case QL_UNARY_OP_LEN:
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)self->len);
        default:
            return QL_OBJ_NULL;
    }
}

static ql_obj_t list_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs) {
    ql_obj_list_t *lhs = native_list(lhs_in);
    switch (op) {
        case QL_BINARY_OP_ADD: {
            if (!ql_obj_is_type(rhs, &ql_type_list)) {
                return QL_OBJ_NULL;
            }
            ql_obj_list_t *p = ql_obj_to_ptr<ql_obj_list_t>(rhs);
            ql_obj_list_t *s = list_new(m_checked_size(1, lhs->len, p->len));
            memcpy(s->items.get(), lhs->items.get(), lhs->len * sizeof(ql_obj_t));
            memcpy(s->items.get() + lhs->len, p->items.get(), p->len * sizeof(ql_obj_t));
            return QL_OBJ_FROM_PTR(s);
        }
        case QL_BINARY_OP_INPLACE_ADD:
            list_extend(lhs_in, rhs);
            return lhs_in;
        case QL_BINARY_OP_MULTIPLY: {
            ql_int_t n;
            if (!ql_obj_get_int_maybe(rhs, &n)) {
                return QL_OBJ_NULL;
            }
            if (n < 0) {
                n = 0;
            }
            size_t len = ql_seq_multiply_len(lhs->len, (size_t)n);
            ql_obj_list_t *s = list_new(len);
            ql_seq_multiply(lhs->items, sizeof(ql_obj_t), lhs->len, (size_t)n, s->items);
            return QL_OBJ_FROM_PTR(s);
        }
        case QL_BINARY_OP_CONTAINS:
            // Other objects are searched by iteration.
            if (!ql_obj_is_type(lhs_in, &ql_type_list)) {
                return QL_OBJ_NULL;
            }
            return ql_obj_new_bool(ql_seq_contains(ql_obj_items_of_list(lhs), rhs));
        case QL_BINARY_OP_EQUAL:
        case QL_BINARY_OP_LESS:
        case QL_BINARY_OP_LESS_EQUAL:
        case QL_BINARY_OP_MORE:
        case QL_BINARY_OP_MORE_EQUAL: {
            if (!ql_obj_is_type(rhs, &ql_type_list)) {
                return op == QL_BINARY_OP_EQUAL ? ql_const_false : QL_OBJ_NULL;
            }
            ql_obj_list_t *another = ql_obj_to_ptr<ql_obj_list_t>(rhs);
            return ql_obj_new_bool(ql_seq_cmp_objs(op, ql_obj_items_of_list(lhs), ql_obj_items_of_list(another)));
        }
        default:
            return QL_OBJ_NULL;
    }
}

// Slice assignment with step 1: the value's items replace those from start
// to stop.
static void list_assign_slice(ql_obj_list_t *self, ql_obj_t value, const ql_bound_slice_t *slice) {
    // No Python code runs from here on: the value's items are copied as they are.
    ql_obj_items_t value_seq = ql_obj_get_items(value);
    size_t value_len = value_seq.size();
    const ql_obj_t *value_items = value_seq.data();
    size_t start = (size_t)slice->start;
    size_t stop = (size_t)slice->stop;
    size_t old_len = self->len;
    ql_int_t change = (ql_int_t)value_len - (ql_int_t)(stop - start);
    if (change <= 0) {
        ql_obj_t *items = self->items;
        memmove(items + start, value_items, value_len * sizeof(ql_obj_t));
        memmove(items + start + value_len, items + stop, (old_len - stop) * sizeof(ql_obj_t));
        clear_slots(items + old_len + change, (size_t)-change);
    } else {
        bool from_self = value_items == self->items.get();
        size_t new_len = old_len + (size_t)change;
        if (self->alloc < new_len) {
            list_realloc(self, new_len);
        }
        ql_obj_t *items = self->items;
        memmove(items + stop + change, items + stop, (old_len - stop) * sizeof(ql_obj_t));
        if (from_self) {
            // The list's own items: those before stop are still in place,
            // the tail now sits `change` slots higher.  Placing the tail
            // part first overwrites nothing still to be read.
            memmove(items + start + stop, items + stop + change, (old_len - stop) * sizeof(ql_obj_t));
            memmove(items + start, items, stop * sizeof(ql_obj_t));
        } else {
            memmove(items + start, value_items, value_len * sizeof(ql_obj_t));
        }
    }
    self->len = (ql_uint_t)((ql_int_t)old_len + change);
}

static ql_obj_t list_subscr(ql_obj_t self_in, ql_obj_t index, ql_obj_t value) {
    ql_obj_list_t *self = native_list(self_in);
    // Converting the index or the slice may run code that changes the list:
    // its length and items are read only after that.
    if (ql_obj_is_type(index, &ql_type_slice)) {
        ql_slice_ints_t ints;
        ql_obj_slice_get_ints(index, &ints);
        ql_bound_slice_t slice;
        bool fast = ql_seq_resolve_fast_slice(self->len, &ints, &slice);
        if (value == QL_OBJ_SENTINEL) {
            if (!fast) {
                return ql_seq_extract_slice(self->items, &slice);
            }
            return ql_obj_new_list((size_t)(slice.stop - slice.start), self->items.get() + slice.start);
        }
        if (!fast) {
            ql_raise_msg(&ql_type_NotImplementedError, QL_NO_MSG);
        }
        list_assign_slice(self, value == QL_OBJ_NULL ? ql_const_empty_tuple : value, &slice);
        return ql_const_none;
    }
    ql_int_t index_int = ql_obj_get_index_int(&ql_type_list, index);
    size_t pos = ql_index_in_len(index_int, self->len, false);
    if (value == QL_OBJ_SENTINEL) {
        return self->items[pos];
    }
    if (value == QL_OBJ_NULL) {
        ql_obj_list_pop(self_in, pos);
        return ql_const_none;
    }
    self->items[pos] = value;
    return ql_const_none;
}

// The list iterator, built in the caller's four-word buffer.  Each step
// reads the list's current length and items afresh.
struct ql_obj_list_it_t {
    ql_obj_base_t base;
    ql_code_ref<ql_fun_1_t> iternext;
    ql_obj_t list;
    ql_uint_t cur;
};
static_assert(sizeof(ql_obj_list_it_t) <= sizeof(ql_obj_iter_buf_t));

static ql_obj_t list_it_iternext(ql_obj_t self_in) {
    ql_obj_list_it_t *self = ql_obj_to_ptr<ql_obj_list_it_t>(self_in);
    ql_obj_list_t *list = native_list(self->list);
    if (self->cur < list->len) {
        return list->items[self->cur++];
    }
    return QL_OBJ_NULL;
}

static ql_obj_t list_getiter(ql_obj_t o_in, ql_obj_iter_buf_t *iter_buf) {
    ql_obj_list_it_t *it = reinterpret_cast<ql_obj_list_it_t *>(iter_buf);
    it->base.type = &ql_type_polymorph_iter;
    it->iternext = list_it_iternext;
    it->list = o_in;
    it->cur = 0;
    return QL_OBJ_FROM_PTR(it);
}

static QL_DEFINE_CONST_FUN_OBJ_2(list_append_obj, ql_obj_list_append);
static QL_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, ql_obj_list_clear);
static QL_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);
static QL_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);
static QL_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, list_extend);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);
static QL_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, list_insert);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);
static QL_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, ql_obj_list_remove);
static QL_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);
static QL_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, ql_obj_list_sort);

static const ql_rom_map_elem_t list_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_append), QL_ROM_PTR(&list_append_obj)},
    {QL_ROM_QSTR(QL_QSTR_clear), QL_ROM_PTR(&list_clear_obj)},
    {QL_ROM_QSTR(QL_QSTR_copy), QL_ROM_PTR(&list_copy_obj)},
    {QL_ROM_QSTR(QL_QSTR_count), QL_ROM_PTR(&list_count_obj)},
    {QL_ROM_QSTR(QL_QSTR_extend), QL_ROM_PTR(&list_extend_obj)},
    {QL_ROM_QSTR(QL_QSTR_index), QL_ROM_PTR(&list_index_obj)},
    {QL_ROM_QSTR(QL_QSTR_insert), QL_ROM_PTR(&list_insert_obj)},
    {QL_ROM_QSTR(QL_QSTR_pop), QL_ROM_PTR(&list_pop_obj)},
    {QL_ROM_QSTR(QL_QSTR_remove), QL_ROM_PTR(&list_remove_obj)},
    {QL_ROM_QSTR(QL_QSTR_reverse), QL_ROM_PTR(&list_reverse_obj)},
    {QL_ROM_QSTR(QL_QSTR_sort), QL_ROM_PTR(&list_sort_obj)},
};
static QL_DEFINE_CONST_DICT(list_locals_dict, list_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_list, QL_QSTR_list, QL_TYPE_FLAG_JSON, make_new, ql_obj_list_make_new, print,
                         list_print, unary_op, list_unary_op, binary_op, list_binary_op, subscr, list_subscr, iter,
                         list_getiter, locals_dict, &list_locals_dict);

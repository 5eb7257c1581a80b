// set and frozenset: construction, the methods of both types, hashing,
// printing, iteration and the operators of set algebra.  A frozenset is a
// set record that no method changes after construction.
#include "py/objset.h"

#include <cassert>
#include <cstring>

#include "py/misc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/translate.h"

// Implements set and frozenset over one record, a type header followed by a hash table, so the
// type pointer alone tells the two apart. Additions, removals and toggles from an iterable run
// through for_each_item into ql_set_lookup, whose mode argument decides what happens to each item.
// Results that must leave the receiver alone start from set_copy or from an empty set. Apart from
// the membership test, operators accept only a set or frozenset on the right and then use the same
// functions as the methods. Code that walks a table must test each slot, since empty slots and
// removal markers lie between the elements.
static bool is_set_or_frozenset(ql_obj_t o) {
    return ql_obj_is_type(o, &ql_type_set) || ql_obj_is_type(o, &ql_type_frozenset);
}

// The set record of a set or frozenset (or of the native part of an
// instance of a class derived from one).
static ql_obj_set_t *native_set(ql_obj_t self_in) {
    // For the two exact types the object is the record itself. Only an instance of a derived class
    // needs the search for its native part, tried as a set and then as a frozenset.
    if (is_set_or_frozenset(self_in)) {
        return ql_obj_to_ptr<ql_obj_set_t>(self_in);
    }
    ql_obj_t native = ql_obj_cast_to_native_base(self_in, QL_OBJ_FROM_PTR(&ql_type_set));
    if (native == QL_OBJ_NULL) {
        native = ql_obj_cast_to_native_base(self_in, QL_OBJ_FROM_PTR(&ql_type_frozenset));
    }
    assert(native != QL_OBJ_NULL && "set or frozenset required");
    return ql_obj_to_ptr<ql_obj_set_t>(native);
}

// A plain lookup leaves the table unchanged and reports a miss as QL_OBJ_NULL, so elements such as
// None or 0 still count as found.
static bool set_contains(ql_obj_set_t *self, ql_obj_t item) {
    return ql_set_lookup(&self->set, item, QL_MAP_LOOKUP) != QL_OBJ_NULL;
}

// --- construction -------------------------------------------------------------------

ql_obj_t ql_obj_new_set(size_t n_args, ql_obj_t *items) {
    ql_obj_set_t *o = ql_obj_malloc<ql_obj_set_t>(&ql_type_set);
    ql_set_init(&o->set, n_args);
    // With n_args of 0 this loop never touches items, so callers may pass a null pointer for an
    // empty set.
    for (size_t i = 0; i < n_args; i++) {
        ql_set_lookup(&o->set, items[i], QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return QL_OBJ_FROM_PTR(o);
}

void ql_obj_set_store(ql_obj_t self_in, ql_obj_t item) {
    // The record of either type is accepted here. A frozenset already in use must not be passed,
    // because its hash is derived from its elements.
    ql_set_lookup(&native_set(self_in)->set, item, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// Calls f with each item of an iterable, in its iterator's order.  An exact
// set or frozenset is read as its iterator reads it (the table afresh at
// every step, in slot order), without the iterator's calls; so are exact
// lists and tuples (ql_seq_for_each).
template <class F>
static void for_each_item(ql_obj_t iterable, F f) {
    if (is_set_or_frozenset(iterable)) {
        const ql_set_t *set = &ql_obj_to_ptr<ql_obj_set_t>(iterable)->set;
        // Both alloc and the table are read again on every pass because f may alter this same set.
        // In s ^= s with s holding 1 and 2, the walk toggles out 1, then 2, and s ends empty. A
        // size or table pointer saved before the loop could go stale when f makes the table grow.
        for (size_t i = 0; i < set->alloc; i++) {
            if (ql_set_slot_is_filled(set, i)) {
                f(set->table[i]);
            }
        }
        return;
    }
    // An instance of a derived class is not an exact set, so it takes this path as well.
    ql_seq_for_each(iterable, f);
}

// Despite the name, kind decides the effect on each item: add when absent, remove when present, or
// toggle. The callback reaches the table through self at each item, so it follows a table that was
// replaced by growth.
static void set_add_all(ql_obj_set_t *self, ql_obj_t iterable, ql_map_lookup_kind_t kind) {
    for_each_item(iterable, [self, kind](ql_obj_t item) { ql_set_lookup(&self->set, item, kind); });
}

// Both types build a new set and then take the requested type, so
// frozenset(x) is always a new object.
static ql_obj_t set_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    // Zero or one positional argument and no keywords. Without an argument the fill is skipped and
    // the set stays empty.
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 1, false));
    ql_obj_t set = ql_obj_new_set(0, nullptr);
    if (n_args == 1) {
        set_add_all(ql_obj_to_ptr<ql_obj_set_t>(set), args[0], QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    // The type is changed last, which works because filling the table never consults it.
    ql_obj_to_ptr<ql_obj_set_t>(set)->base.type = type;
    return set;
}

// A temporary set of an iterable's items for the subset tests; the caller
// frees its table with ql_set_clear.
static ql_obj_set_t *temporary_set(ql_obj_t iterable) {
    // The address of the parameter serves as an argument array of length one.
    return ql_obj_to_ptr<ql_obj_set_t>(set_make_new(&ql_type_set, 1, 0, &iterable));
}

// A new object of the receiver's type with a slot-for-slot copy of its
// table (removed-slot markers included).
static ql_obj_t set_copy(ql_obj_t self_in) {
    ql_obj_set_t *self = native_set(self_in);
    // The type comes from the native record, not from self_in, so an instance of a derived class
    // is copied as its native part.
    ql_obj_set_t *other = ql_obj_malloc<ql_obj_set_t>(self->base.type);
    // The copy must have exactly as many slots as the original, because an element's slot depends
    // on the table size. A table of 8 slots with 3 elements is copied as 8 slots with used set to
    // 3; a table of another size would need each element inserted anew.
    ql_set_init(&other->set, self->set.alloc);
    other->set.used = self->set.used;
    // A table without slots may have no storage, so there is nothing to hand to memcpy.
    if (self->set.alloc != 0) {
        memcpy(other->set.table.get(), self->set.table.get(), self->set.alloc * sizeof(ql_obj_t));
    }
    return QL_OBJ_FROM_PTR(other);
}

// --- methods --------------------------------------------------------------------------

static ql_obj_t set_add(ql_obj_t self_in, ql_obj_t item) {
    ql_set_lookup(&native_set(self_in)->set, item, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return ql_const_none;
}

static ql_obj_t set_clear(ql_obj_t self_in) {
    ql_set_clear(&native_set(self_in)->set);
    return ql_const_none;
}

static ql_obj_t set_discard(ql_obj_t self_in, ql_obj_t item) {
    // The lookup's result is ignored, so an absent item passes silently, where set_remove raises
    // KeyError.
    ql_set_lookup(&native_set(self_in)->set, item, QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    return ql_const_none;
}

// difference (a copy) and difference_update (in place): the elements of
// every further argument are removed.
static ql_obj_t set_diff_int(size_t n_args, const ql_obj_t *args, bool update) {
    // The plain form works on a fresh copy, which cannot be among the arguments, so the identity
    // test below can succeed only for the update form. With no further arguments the plain form is
    // simply a copy.
    ql_obj_t work = update ? args[0] : set_copy(args[0]);
    ql_obj_set_t *self = native_set(work);
    for (size_t i = 1; i < n_args; i++) {
        if (args[i] == work) {
            // Subtracting a set from itself leaves nothing, so it is emptied at once instead of
            // being walked while its own elements are removed.
            ql_set_clear(&self->set);
        } else {
            // Removing an absent item does nothing, so arguments may hold unrelated items: {1, 2,
            // 3}.difference([2, 9], [3]) removes 2, ignores 9, removes 3 and leaves {1}.
            set_add_all(self, args[i], QL_MAP_LOOKUP_REMOVE_IF_FOUND);
        }
    }
    return update ? ql_const_none : work;
}

static ql_obj_t set_diff(size_t n_args, const ql_obj_t *args) {
    return set_diff_int(n_args, args, false);
}

static ql_obj_t set_diff_update(size_t n_args, const ql_obj_t *args) {
    return set_diff_int(n_args, args, true);
}

// The elements of other that are in self, in other's order, as a new set
// (even for a frozenset receiver); the update form makes that self's table.
static ql_obj_t set_intersect_int(ql_obj_t self_in, ql_obj_t other, bool update) {
    // Intersecting an object with itself changes nothing, so the update form can stop here.
    if (self_in == other) {
        return update ? ql_const_none : set_copy(self_in);
    }
    ql_obj_set_t *self = native_set(self_in);
    ql_obj_t out = ql_obj_new_set(0, nullptr);
    ql_obj_set_t *out_set = ql_obj_to_ptr<ql_obj_set_t>(out);
    // Matches are gathered in a separate set because self must stay complete until the last item
    // has been tested. For {1, 2, 3} and [3, 5, 1, 3], the result receives 3, skips 5, receives 1
    // and ignores the second 3.
    for_each_item(other, [self, out_set](ql_obj_t item) {
        if (set_contains(self, item)) {
            ql_set_lookup(&out_set->set, item, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    });
    if (!update) {
        return out;
    }
    // The old table is freed before the record's fields are overwritten, since its pointer is lost
    // afterwards. From then on self and the temporary object refer to the same table, so the
    // temporary must be neither cleared nor used again.
    m_del(self->set.table.get());
    self->set = out_set->set;
    return ql_const_none;
}

static ql_obj_t set_intersect(ql_obj_t self_in, ql_obj_t other) {
    return set_intersect_int(self_in, other, false);
}

static ql_obj_t set_intersect_update(ql_obj_t self_in, ql_obj_t other) {
    return set_intersect_int(self_in, other, true);
}

static ql_obj_t set_isdisjoint(ql_obj_t self_in, ql_obj_t other) {
    ql_obj_set_t *self = native_set(self_in);
    ql_obj_iter_buf_t iter_buf;
    // The iterator is driven directly because the answer is known at the first shared item, and
    // for_each_item offers no way to stop early. An empty iterable is disjoint from any set.
    ql_obj_t iter = ql_getiter(other, &iter_buf);
    ql_obj_t item;
    while ((item = ql_iternext(iter)) != QL_OBJ_NULL) {
        if (set_contains(self, item)) {
            return ql_const_false;
        }
    }
    return ql_const_true;
}

// Whether every element of a is in b (and, for a proper subset, b holds
// more); operands that are not sets are first made into temporary sets,
// whose tables are freed before answering.
static ql_obj_t set_issubset_internal(ql_obj_t a_in, ql_obj_t b_in, bool proper) {
    bool a_temporary = !is_set_or_frozenset(a_in);
    bool b_temporary = !is_set_or_frozenset(b_in);
    ql_obj_set_t *a = a_temporary ? temporary_set(a_in) : native_set(a_in);
    ql_obj_set_t *b = b_temporary ? temporary_set(b_in) : native_set(b_in);
    bool out = true;
    // A subset with as many elements as b is b itself, so equal counts rule out a proper subset
    // without a single probe, as in {1, 2} < {1, 3}. A larger a needs no test of its own, because
    // the loop must then meet an element that b lacks.
    if (proper && a->set.used == b->set.used) {
        out = false;
    } else {
        for (size_t i = 0; i < a->set.alloc; i++) {
            if (ql_set_slot_is_filled(&a->set, i) && !set_contains(b, a->set.table[i])) {
                out = false;
                break;
            }
        }
    }
    // Only a table built here may be cleared; clearing an operand that was already a set would
    // empty the caller's object.
    if (a_temporary) {
        ql_set_clear(&a->set);
    }
    if (b_temporary) {
        ql_set_clear(&b->set);
    }
    return ql_obj_new_bool(out);
}

static ql_obj_t set_issubset(ql_obj_t self_in, ql_obj_t other) {
    return set_issubset_internal(self_in, other, false);
}

static ql_obj_t set_issuperset(ql_obj_t self_in, ql_obj_t other) {
    // A superset test is the subset test with the operands swapped, so here the possibly temporary
    // set is the left one.
    return set_issubset_internal(other, self_in, false);
}

static ql_obj_t set_equal(ql_obj_t self_in, ql_obj_t other) {
    // Elements are distinct, so equal counts together with the subset test prove equality, and {1,
    // 2} against {1, 2, 3} is settled by the counts alone. The right operand must be a set or
    // frozenset, which set_binary_op, the only caller, has already ensured.
    if (native_set(self_in)->set.used != native_set(other)->set.used) {
        return ql_const_false;
    }
    return set_issubset(self_in, other);
}

static ql_obj_t set_pop(ql_obj_t self_in) {
    ql_obj_t item = ql_set_remove_first(&native_set(self_in)->set);
    // No element is ever QL_OBJ_NULL, so this result can only mean that the set was empty.
    if (item == QL_OBJ_NULL) {
        ql_raise_msg_varg(&ql_type_KeyError, QL_MSG(pop_from_empty), (qstr)QL_QSTR_set);
    }
    return item;
}

static ql_obj_t set_remove(ql_obj_t self_in, ql_obj_t item) {
    // One lookup both removes the item and tells whether it was there; the KeyError carries the
    // missing item itself.
    if (ql_set_lookup(&native_set(self_in)->set, item, QL_MAP_LOOKUP_REMOVE_IF_FOUND) == QL_OBJ_NULL) {
        ql_raise_type_arg(&ql_type_KeyError, item);
    }
    return ql_const_none;
}

static ql_obj_t set_symmetric_difference_update(ql_obj_t self_in, ql_obj_t other) {
    set_add_all(native_set(self_in), other, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    return ql_const_none;
}

static ql_obj_t set_symmetric_difference(ql_obj_t self_in, ql_obj_t other) {
    ql_obj_t out = set_copy(self_in);
    // The update works on the copy and its None result is dropped. For {1, 2} and {2, 3}, the 2 is
    // found and removed, the 3 is added, and {1, 3} remains.
    set_symmetric_difference_update(out, other);
    return out;
}

static ql_obj_t set_update(size_t n_args, const ql_obj_t *args) {
    ql_obj_set_t *self = native_set(args[0]);
    // The receiver is args[0], so the walk starts at 1. Arguments are added one after another, and
    // an exception from a later one leaves the items of the earlier ones in the set.
    for (size_t i = 1; i < n_args; i++) {
        set_add_all(self, args[i], QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return ql_const_none;
}

static ql_obj_t set_union(ql_obj_t self_in, ql_obj_t other) {
    // Starting from a copy gives the result the left operand's type: frozenset({1}) | {2} is a
    // frozenset holding 1 and 2.
    ql_obj_t out = set_copy(self_in);
    set_add_all(native_set(out), other, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return out;
}

// --- slots ---------------------------------------------------------------------------

// The hash of a frozenset: a constant of the run plus the sum of the element
// hashes, which does not depend on slot order.  A set has none.
static ql_obj_t set_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    ql_obj_set_t *self = native_set(self_in);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(self->set.used != 0);
        case QL_UNARY_OP_LEN:
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)self->set.used);
        case QL_UNARY_OP_HASH: {
            // A set can change while it serves as a key, so the operator is declined with
            // QL_OBJ_NULL.
            if (!ql_obj_is_type(self_in, &ql_type_frozenset)) {
                return QL_OBJ_NULL;
            }
            ql_uint_t hash = (ql_uint_t)reinterpret_cast<uintptr_t>(&ql_type_frozenset);
            for (size_t i = 0; i < self->set.alloc; i++) {
                if (ql_set_slot_is_filled(&self->set, i)) {
                    // The sum is unsigned, so overflow wraps in a defined way. Skipping unfilled
                    // slots lets equal frozensets agree even when their tables differ in size or
                    // hold removal markers.
                    hash += (ql_uint_t)QL_OBJ_SMALL_INT_VALUE(ql_unary_op(QL_UNARY_OP_HASH, self->set.table[i]));
                }
            }
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)hash);
        }
        default:
            return QL_OBJ_NULL;
    }
}

static ql_obj_t set_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    // Membership is handled before the type test below because its right operand is an element,
    // which may be of any type.
    if (op == QL_BINARY_OP_CONTAINS) {
        return ql_obj_new_bool(set_contains(native_set(lhs), rhs));
    }
    // Operators are stricter than the methods: {1} | [2] is declined here, while {1}.union([2])
    // accepts the list.
    if (!is_set_or_frozenset(rhs)) {
        return QL_OBJ_NULL;
    }
    // In-place forms change only a set; a frozenset gets the plain
    // operator's new object.
    bool update = ql_obj_is_type(lhs, &ql_type_set);
    // The variadic functions expect the receiver first, followed by the arguments.
    ql_obj_t args[2] = {lhs, rhs};
    switch (op) {
        case QL_BINARY_OP_OR:
            return set_union(lhs, rhs);
        case QL_BINARY_OP_XOR:
            return set_symmetric_difference(lhs, rhs);
        case QL_BINARY_OP_AND:
            return set_intersect(lhs, rhs);
        case QL_BINARY_OP_SUBTRACT:
            return set_diff(2, args);
        case QL_BINARY_OP_INPLACE_OR:
            if (!update) {
                return set_union(lhs, rhs);
            }
            set_update(2, args);
            // Handing back lhs keeps the object's identity, so every other reference to this set
            // sees the change.
            return lhs;
        case QL_BINARY_OP_INPLACE_XOR:
            if (!update) {
                return set_symmetric_difference(lhs, rhs);
            }
            set_symmetric_difference_update(lhs, rhs);
            return lhs;
        case QL_BINARY_OP_INPLACE_AND:
            if (!update) {
                return set_intersect(lhs, rhs);
            }
            set_intersect_update(lhs, rhs);
            return lhs;
        case QL_BINARY_OP_INPLACE_SUBTRACT:
            if (!update) {
                return set_diff(2, args);
            }
            set_diff_update(2, args);
            return lhs;
        case QL_BINARY_OP_LESS:
            return set_issubset_internal(lhs, rhs, true);
        case QL_BINARY_OP_MORE:
            // The test a > b is asked as b < a, hence the swapped operands.
            return set_issubset_internal(rhs, lhs, true);
        case QL_BINARY_OP_EQUAL:
            // Only the elements are compared, so a set and a frozenset with the same ones are
            // equal.
            return set_equal(lhs, rhs);
        case QL_BINARY_OP_LESS_EQUAL:
            return set_issubset(lhs, rhs);
        case QL_BINARY_OP_MORE_EQUAL:
            return set_issuperset(lhs, rhs);
        default:
            return QL_OBJ_NULL;
    }
}

static void set_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    (void)kind;
    ql_obj_set_t *self = native_set(self_in);
    bool is_frozen = ql_obj_is_type(self_in, &ql_type_frozenset);
    // An empty pair of braces would read as a dict, so the empty case is spelled set(), or
    // frozenset() once the prefix has been printed.
    if (self->set.used == 0) {
        if (is_frozen) {
            ql_print_str(print, "frozen");
        }
        ql_print_str(print, "set()");
        return;
    }
    if (is_frozen) {
        ql_print_str(print, "frozenset(");
    }
    ql_print_str(print, "{");
    // The slot index cannot tell where commas belong, since the first filled slot need not be slot
    // 0.
    bool first = true;
    for (size_t i = 0; i < self->set.alloc; i++) {
        if (ql_set_slot_is_filled(&self->set, i)) {
            if (!first) {
                ql_print_str(print, ", ");
            }
            first = false;
            ql_obj_print_helper(print, self->set.table[i], PRINT_REPR);
        }
    }
    ql_print_str(print, "}");
    if (is_frozen) {
        ql_print_str(print, ")");
    }
}

// The iterator, built in the caller's buffer: it reads the table at each
// step, in slot order.
struct ql_obj_set_it_t {
    ql_obj_base_t base;
    // The step function is kept in the object because its type, ql_type_polymorph_iter, is not
    // specific to sets.
    ql_code_ref<ql_fun_1_t> iternext;
    ql_ptr<ql_obj_set_t> set;
    // The next slot to examine, not the number of elements handed out.
    ql_uint_t cur;
};
// set_getiter writes this struct straight into the caller's buffer, so a field that made it larger
// would overrun that buffer.
static_assert(sizeof(ql_obj_set_it_t) <= sizeof(ql_obj_iter_buf_t));

static ql_obj_t set_it_iternext(ql_obj_t self_in) {
    ql_obj_set_it_t *self = ql_obj_to_ptr<ql_obj_set_it_t>(self_in);
    ql_set_t *set = &self->set->set;
    // With slots holding 1, nothing and 2, the first call gives 1 and saves position 1; the second
    // skips slot 1, gives 2 and saves 3.
    for (size_t i = self->cur; i < set->alloc; i++) {
        if (ql_set_slot_is_filled(set, i)) {
            self->cur = (ql_uint_t)(i + 1);
            return set->table[i];
        }
    }
    // Leaves the position at the end, so another call on a table of the same size finishes without
    // a scan.
    self->cur = set->alloc;
    return QL_OBJ_NULL;
}

static ql_obj_t set_getiter(ql_obj_t set_in, ql_obj_iter_buf_t *iter_buf) {
    // Nothing is allocated: the iterator lives in the caller's buffer and is valid only as long as
    // that buffer is.
    ql_obj_set_it_t *it = reinterpret_cast<ql_obj_set_it_t *>(iter_buf);
    it->base.type = &ql_type_polymorph_iter;
    it->iternext = set_it_iternext;
    it->set = native_set(set_in);
    it->cur = 0;
    return QL_OBJ_FROM_PTR(it);
}

// --- type objects ------------------------------------------------------------------

static QL_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);
static QL_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);
static QL_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);
static QL_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);
// The 1 is the minimum argument count, the receiver itself, so difference() without further
// arguments is allowed.
static QL_DEFINE_CONST_FUN_OBJ_VAR(set_diff_obj, 1, set_diff);
static QL_DEFINE_CONST_FUN_OBJ_VAR(set_diff_update_obj, 1, set_diff_update);
static QL_DEFINE_CONST_FUN_OBJ_2(set_intersect_obj, set_intersect);
static QL_DEFINE_CONST_FUN_OBJ_2(set_intersect_update_obj, set_intersect_update);
static QL_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);
static QL_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);
static QL_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);
static QL_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);
static QL_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);
static QL_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);
static QL_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update);
static QL_DEFINE_CONST_FUN_OBJ_2(set_union_obj, set_union);
static QL_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

static const ql_rom_map_elem_t set_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_add), QL_ROM_PTR(&set_add_obj)},
    {QL_ROM_QSTR(QL_QSTR_clear), QL_ROM_PTR(&set_clear_obj)},
    {QL_ROM_QSTR(QL_QSTR_copy), QL_ROM_PTR(&set_copy_obj)},
    {QL_ROM_QSTR(QL_QSTR_discard), QL_ROM_PTR(&set_discard_obj)},
    {QL_ROM_QSTR(QL_QSTR_difference), QL_ROM_PTR(&set_diff_obj)},
    {QL_ROM_QSTR(QL_QSTR_difference_update), QL_ROM_PTR(&set_diff_update_obj)},
    {QL_ROM_QSTR(QL_QSTR_intersection), QL_ROM_PTR(&set_intersect_obj)},
    {QL_ROM_QSTR(QL_QSTR_intersection_update), QL_ROM_PTR(&set_intersect_update_obj)},
    {QL_ROM_QSTR(QL_QSTR_isdisjoint), QL_ROM_PTR(&set_isdisjoint_obj)},
    {QL_ROM_QSTR(QL_QSTR_issubset), QL_ROM_PTR(&set_issubset_obj)},
    {QL_ROM_QSTR(QL_QSTR_issuperset), QL_ROM_PTR(&set_issuperset_obj)},
    {QL_ROM_QSTR(QL_QSTR_pop), QL_ROM_PTR(&set_pop_obj)},
    {QL_ROM_QSTR(QL_QSTR_remove), QL_ROM_PTR(&set_remove_obj)},
    {QL_ROM_QSTR(QL_QSTR_symmetric_difference), QL_ROM_PTR(&set_symmetric_difference_obj)},
    {QL_ROM_QSTR(QL_QSTR_symmetric_difference_update), QL_ROM_PTR(&set_symmetric_difference_update_obj)},
    {QL_ROM_QSTR(QL_QSTR_union), QL_ROM_PTR(&set_union_obj)},
    {QL_ROM_QSTR(QL_QSTR_update), QL_ROM_PTR(&set_update_obj)},
    {QL_ROM_QSTR(QL_QSTR___contains__), QL_ROM_PTR(&ql_op_contains_obj)},
};
static QL_DEFINE_CONST_DICT(set_locals_dict, set_locals_dict_table);

// Leaving out add, clear, discard, pop, remove, update and the other update forms is what keeps a
// frozenset constant, because the functions behind them do not check for one. A method that alters
// its receiver must not be listed here.
static const ql_rom_map_elem_t frozenset_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_copy), QL_ROM_PTR(&set_copy_obj)},
    {QL_ROM_QSTR(QL_QSTR_difference), QL_ROM_PTR(&set_diff_obj)},
    {QL_ROM_QSTR(QL_QSTR_intersection), QL_ROM_PTR(&set_intersect_obj)},
    {QL_ROM_QSTR(QL_QSTR_isdisjoint), QL_ROM_PTR(&set_isdisjoint_obj)},
    {QL_ROM_QSTR(QL_QSTR_issubset), QL_ROM_PTR(&set_issubset_obj)},
    {QL_ROM_QSTR(QL_QSTR_issuperset), QL_ROM_PTR(&set_issuperset_obj)},
    {QL_ROM_QSTR(QL_QSTR_symmetric_difference), QL_ROM_PTR(&set_symmetric_difference_obj)},
    {QL_ROM_QSTR(QL_QSTR_union), QL_ROM_PTR(&set_union_obj)},
    {QL_ROM_QSTR(QL_QSTR___contains__), QL_ROM_PTR(&ql_op_contains_obj)},
};
static QL_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_set, QL_QSTR_set, QL_TYPE_FLAG_NONE, make_new, set_make_new, print, set_print,
                         unary_op, set_unary_op, binary_op, set_binary_op, iter, set_getiter, locals_dict,
                         &set_locals_dict);

// The slot functions are those of ql_type_set; where the two types differ, in hashing, printing
// and the in-place operators, the functions test the object's type themselves.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_frozenset, QL_QSTR_frozenset, QL_TYPE_FLAG_EQ_ANY_TYPE, make_new, set_make_new,
                         print, set_print, unary_op, set_unary_op, binary_op, set_binary_op, iter, set_getiter,
                         locals_dict, &frozenset_locals_dict);

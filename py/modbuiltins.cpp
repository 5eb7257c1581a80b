// The builtins module: the table consulted last by every name lookup, and
// the built-in functions defined with it.  The types, exceptions and
// functions that live elsewhere are only listed here.
#include <cassert>
#include <cmath>

#include "py/builtin.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/port.h"
#include "py/objrange.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/port.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stream.h"
#include "py/translate.h"

// --- thin forwarders ----------------------------------------------------------------

static ql_obj_t ql_builtin_abs(ql_obj_t x) {
    // The operand's type decides what the operator does, so this wrapper has no type checks of its
    // own, and an unsupported operand is dealt with inside ql_unary_op.
    return ql_unary_op(QL_UNARY_OP_ABS, x);
}
// The number in the macro name is the argument count the wrapped function takes. The resulting
// object is what the module table near the end refers to by address, so a new builtin needs both
// this definition and a table entry.
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_abs_obj, ql_builtin_abs);

static ql_obj_t ql_builtin_hash(ql_obj_t x) {
    return ql_unary_op(QL_UNARY_OP_HASH, x);
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_hash_obj, ql_builtin_hash);

static ql_obj_t ql_builtin_divmod(ql_obj_t a, ql_obj_t b) {
    return ql_binary_op(QL_BINARY_OP_DIVMOD, a, b);
}
QL_DEFINE_CONST_FUN_OBJ_2(ql_builtin_divmod_obj, ql_builtin_divmod);

static ql_obj_t ql_builtin_iter(ql_obj_t x) {
    // No iterator buffer is offered here because the iterator is returned and outlives this frame.
    // some_item_is and min_max can lend a local buffer since their iterator is finished with
    // before they return.
    return ql_getiter(x, nullptr);
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_iter_obj, ql_builtin_iter);

static ql_obj_t ql_builtin_callable(ql_obj_t x) {
    return ql_obj_new_bool(ql_obj_is_callable(x));
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_callable_obj, ql_builtin_callable);

// ql_obj_id and ql_obj_len already take one object and return one, so they are wrapped directly
// without a forwarder.
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_id_obj, ql_obj_id);
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_len_obj, ql_obj_len);

// hex and oct follow the % formatting of ints, bin their format().
static ql_obj_t ql_builtin_hex(ql_obj_t x) {
    // The format string is the left operand and x the right, so hex(255) evaluates '%#x' % 255 and
    // gives '0xff'.
    return ql_binary_op(QL_BINARY_OP_MODULO, QL_OBJ_NEW_QSTR(QL_QSTR__percent__hash_x), x);
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_hex_obj, ql_builtin_hex);

static ql_obj_t ql_builtin_oct(ql_obj_t x) {
    return ql_binary_op(QL_BINARY_OP_MODULO, QL_OBJ_NEW_QSTR(QL_QSTR__percent__hash_o), x);
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_oct_obj, ql_builtin_oct);

static ql_obj_t ql_builtin_bin(ql_obj_t x) {
    // The format string takes the place of self in args[0] and x is its one positional argument,
    // so bin(5) is '{:#b}'.format(5), which gives '0b101'.
    ql_obj_t args[2] = {QL_OBJ_NEW_QSTR(QL_QSTR__brace_open__colon__hash_b_brace_close_), x};
    return ql_obj_str_format(2, args, nullptr);
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_bin_obj, ql_builtin_bin);

static ql_obj_t ql_builtin_globals(void) {
    // This hands out the dict the running code itself uses, not a copy, so storing into the result
    // changes the globals. locals() below works the same way.
    return QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_globals).get());
}
QL_DEFINE_CONST_FUN_OBJ_0(ql_builtin_globals_obj, ql_builtin_globals);

static ql_obj_t ql_builtin_locals(void) {
    return QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_locals).get());
}
QL_DEFINE_CONST_FUN_OBJ_0(ql_builtin_locals_obj, ql_builtin_locals);

static ql_obj_t ql_builtin_setattr(ql_obj_t obj, ql_obj_t name, ql_obj_t value) {
    // Attributes are looked up by interned string, so the name is converted first. The value is
    // passed on unchecked because ql_builtin_delattr relies on a null value getting through to
    // ql_store_attr.
    ql_store_attr(obj, ql_obj_str_get_qstr(name), value);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_3(ql_builtin_setattr_obj, ql_builtin_setattr);

static ql_obj_t ql_builtin_delattr(ql_obj_t obj, ql_obj_t name) {
    // A null value is the request to delete, so deletion shares the store path and needs no entry
    // point of its own.
    return ql_builtin_setattr(obj, name, QL_OBJ_NULL);
}
QL_DEFINE_CONST_FUN_OBJ_2(ql_builtin_delattr_obj, ql_builtin_delattr);

static ql_obj_t ql_builtin_repr(ql_obj_t x) {
    vstr_t vstr;
    ql_print_t print;
    // This ties print to vstr, so whatever the object's printer writes collects in the buffer. The
    // 16 is only the starting allocation; the buffer grows with the text.
    vstr_init_print(&vstr, 16, &print);
    ql_obj_print_helper(&print, x, PRINT_REPR);
    return ql_obj_new_str_from_utf8_vstr(&vstr);
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_repr_obj, ql_builtin_repr);

ql_obj_t ql_builtin_pow(size_t n_args, const ql_obj_t *args) {
    // The function object admits three arguments on purpose: the three-argument form gets this
    // specific error instead of a complaint about the argument count.
    if (n_args != 2) {
        ql_raise_NotImplementedError(QL_MSG(pow_3_arg_not_supported));
    }
    return ql_binary_op(QL_BINARY_OP_POWER, args[0], args[1]);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_pow_obj, 2, 3, ql_builtin_pow);

// next(iterator): a value the exhausted iterator left travels with the
// StopIteration.
static ql_obj_t ql_builtin_next(ql_obj_t iter) {
    ql_obj_t item = ql_iternext_allow_raise(iter);
    // Null marks the end of the iteration and is never an item. The value for the exception sits
    // in the thread state, so it is read straight after the null answer, before other code could
    // replace it.
    if (item == QL_OBJ_NULL) {
        ql_raise_StopIteration(QL_STATE_THREAD(stop_iteration_arg));
    }
    return item;
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_next_obj, ql_builtin_next);

// --- iteration ----------------------------------------------------------------------

// all and any: the first item whose truth is `stop` decides.
static bool some_item_is(ql_obj_t iterable, bool stop) {
    // The buffer gives the iterator room in this frame, so it has to stay in scope for the whole
    // loop.
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(iterable, &iter_buf);
    ql_obj_t item;
    while ((item = ql_iternext(iter)) != QL_OBJ_NULL) {
        // Items after the deciding one are not fetched, so a shared iterator is left just past it.
        if (ql_obj_is_true(item) == stop) {
            return true;
        }
    }
    // An empty iterable ends here too, which makes all() of nothing true and any() of nothing
    // false.
    return false;
}

static ql_obj_t ql_builtin_all(ql_obj_t iterable) {
    // all holds when no item is false. For [1, 0, 2] the search for a false item stops at 0 and
    // answers true, which is negated to False, and 2 is never looked at.
    return ql_obj_new_bool(!some_item_is(iterable, false));
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_all_obj, ql_builtin_all);

static ql_obj_t ql_builtin_any(ql_obj_t iterable) {
    return ql_obj_new_bool(some_item_is(iterable, true));
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_any_obj, ql_builtin_any);

// sum(iterable[, start]): start (0 by default) plus every item, in order.
static ql_obj_t ql_builtin_sum(size_t n_args, const ql_obj_t *args) {
    ql_obj_t total = n_args > 1 ? args[1] : QL_OBJ_NEW_SMALL_INT(0);
    // The lambda holds total by reference, so each addition builds on the last, with the running
    // total on the left: sum([2, 3], 10) is (10 + 2) + 3 = 15. With no items the start object
    // comes back as it is.
    ql_seq_for_each(args[0], [&total](ql_obj_t item) { total = ql_binary_op(QL_BINARY_OP_ADD, total, item); });
    return total;
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_sum_obj, 1, 2, ql_builtin_sum);

// sorted(iterable, key=..., reverse=...): a new sorted list.
static ql_obj_t ql_builtin_sorted(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs) {
    // n_args counts positional arguments only. The function object sets a minimum of one and no
    // maximum, so a key function passed by position is caught here.
    if (n_args > 1) {
        ql_raise_TypeError(QL_MSG(must_use_keyword_argument_for_key_function));
    }
    // The list constructor collects the items into a new list, so the in-place sort that follows
    // leaves the caller's iterable in its own order.
    ql_obj_t list = ql_obj_list_make_new(&ql_type_list, 1, 0, args);
    // The list is passed as the method's self argument, and kwargs goes through untouched, so key
    // and reverse are interpreted by the sort itself.
    ql_obj_list_sort(1, &list, kwargs);
    return list;
}
QL_DEFINE_CONST_FUN_OBJ_KW(ql_builtin_sorted_obj, 1, ql_builtin_sorted);

// min and max: one argument is iterated, several are the candidates.  A
// candidate replaces the best only when the comparison of its key with the
// best key is true, so ties keep the earliest.
static ql_obj_t min_max(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs, ql_binary_op_t op) {
    ql_map_elem_t *key_elem = ql_map_lookup(kwargs, QL_OBJ_NEW_QSTR(QL_QSTR_key), QL_MAP_LOOKUP);
    ql_obj_t key_fun = key_elem != nullptr ? key_elem->value : QL_OBJ_NULL;
    ql_obj_t best = QL_OBJ_NULL;
    ql_obj_t best_key = QL_OBJ_NULL;
    ql_obj_iter_buf_t iter_buf;
    // The iterator exists only in the one-argument form. With several arguments the loop below
    // walks args by index and iter is not used.
    ql_obj_t iter = n_args == 1 ? ql_getiter(args[0], &iter_buf) : QL_OBJ_NULL;
    for (size_t i = 0;; i++) {
        ql_obj_t candidate;
        if (n_args == 1) {
            candidate = ql_iternext(iter);
        } else {
            candidate = i < n_args ? args[i] : QL_OBJ_NULL;
        }
        // Both forms signal the end with null, so one loop body serves them: ql_iternext returns
        // it when exhausted, and the index branch supplies it once i reaches n_args.
        if (candidate == QL_OBJ_NULL) {
            break;
        }
        // The key function runs once per candidate. Its result is kept in best_key, so the best
        // item's key is not computed again for later comparisons.
        ql_obj_t key = key_fun != QL_OBJ_NULL ? ql_call_function_1(key_fun, candidate) : candidate;
        // The first candidate is taken without a comparison, and the order of the test matters
        // because best_key is still null then. For max(3, 7, 7) the 3 is taken, 7 > 3 replaces it,
        // and 7 > 7 is false, so the first 7 is returned.
        if (best == QL_OBJ_NULL || ql_obj_is_true(ql_binary_op(op, key, best_key))) {
            best = candidate;
            best_key = key;
        }
    }
    // Only an empty iterable gets here with no best, since several arguments always supply a
    // candidate. That is why default is looked up at this point and has no effect otherwise.
    if (best == QL_OBJ_NULL) {
        ql_map_elem_t *default_elem = ql_map_lookup(kwargs, QL_OBJ_NEW_QSTR(QL_QSTR_default), QL_MAP_LOOKUP);
        if (default_elem != nullptr) {
            return default_elem->value;
        }
        ql_raise_ValueError(QL_MSG(arg_is_an_empty_sequence));
    }
    return best;
}

static ql_obj_t ql_builtin_max(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs) {
    return min_max(n_args, args, kwargs, QL_BINARY_OP_MORE);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ql_builtin_max_obj, 1, ql_builtin_max);

static ql_obj_t ql_builtin_min(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs) {
    return min_max(n_args, args, kwargs, QL_BINARY_OP_LESS);
}
QL_DEFINE_CONST_FUN_OBJ_KW(ql_builtin_min_obj, 1, ql_builtin_min);

// --- attributes ---------------------------------------------------------------------

static ql_obj_t ql_builtin_hasattr(ql_obj_t obj, ql_obj_t name) {
    // dest[0] receives the attribute and dest[1] the self that goes with it, if there is one. Both
    // start as null, so a dest[0] that is still null after the lookup means the name was not
    // found.
    ql_obj_t dest[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    ql_load_method_protected(obj, ql_obj_str_get_qstr(name), dest, false);
    return ql_obj_new_bool(dest[0] != QL_OBJ_NULL);
}
QL_DEFINE_CONST_FUN_OBJ_2(ql_builtin_hasattr_obj, ql_builtin_hasattr);

// getattr(obj, name[, default]): a method found with a self comes back bound.
static ql_obj_t ql_builtin_getattr(size_t n_args, const ql_obj_t *args) {
    qstr attr = ql_obj_str_get_qstr(args[1]);
    ql_obj_t dest[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    // Without a default the plain lookup is used, which raises for a missing name. With one, the
    // protected lookup leaves dest[0] null instead, and that selects args[2].
    if (n_args == 2) {
        ql_load_method(args[0], attr, dest);
    } else {
        ql_load_method_protected(args[0], attr, dest, false);
        if (dest[0] == QL_OBJ_NULL) {
            return args[2];
        }
    }
    // A non-null dest[1] means the lookup returned a function and its receiver separately. They
    // are joined into one object because the caller gets a single value and would otherwise lose
    // the receiver.
    if (dest[1] != QL_OBJ_NULL) {
        return ql_obj_new_bound_meth(dest[0], dest[1]);
    }
    return dest[0];
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_getattr_obj, 2, 3, ql_builtin_getattr);

// dir(): the names of the current locals.  dir(obj): every interned string
// that obj answers as an attribute, in interned-string order, unless obj
// has a __dir__ method, whose result is answered instead.
static ql_obj_t ql_builtin_dir(size_t n_args, const ql_obj_t *args) {
    ql_obj_t names = ql_obj_new_list(0, nullptr);
    if (n_args == 0) {
        ql_map_t *map = &QL_STATE_THREAD(dict_locals)->map;
        // alloc is the size of the table, not the number of entries, so free and deleted slots
        // turn up in the walk and have to be skipped.
        for (size_t i = 0; i < map->alloc; i++) {
            if (ql_map_slot_is_filled(map, i)) {
                ql_obj_list_append(names, map->table[i].key);
            }
        }
        return names;
    }
    const qstr_pool_t *pool = QL_STATE_VM(last_pool);
    // Interned strings are numbered consecutively across the chained pools, so the total is the
    // count in earlier pools plus that of the last one. It is taken once, so strings interned by
    // attribute code during the loop are not probed.
    qstr n_qstrs = pool->total_prev_len + pool->len;
    // The loop starts at __dir__ so that an object's own method is found before any name has been
    // added. If the numbering changed, either that or the set of probed names would change with
    // it, hence the compile-time check.
    static_assert(QL_QSTR___dir__ == 2, "dir probes from __dir__ on");
    for (qstr attr = QL_QSTR___dir__; attr < n_qstrs; attr++) {
        // The pair is cleared on every round, because a null dest[0] is how a missing attribute is
        // recognised and the last round's result would otherwise show through.
        ql_obj_t dest[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
        ql_load_method_protected(args[0], attr, dest, true);
        // Ctrl-C in an attribute's code ends the listing.
        if (QL_STATE_THREAD(ql_pending_exception) != QL_OBJ_NULL) {
            ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
        if (dest[0] == QL_OBJ_NULL) {
            continue;
        }
        // dest[1] must be set because the call needs a receiver. A __dir__ found without one is
        // listed as an ordinary name, and the probing goes on.
        if (attr == QL_QSTR___dir__ && dest[1] != QL_OBJ_NULL) {
            return ql_call_method_n_kw(0, 0, dest);
        }
        ql_obj_list_append(names, QL_OBJ_NEW_QSTR(attr));
    }
    return names;
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_dir_obj, 0, 1, ql_builtin_dir);

// --- characters ---------------------------------------------------------------------

static ql_obj_t ql_builtin_chr(ql_obj_t o_in) {
    // The unsigned cast lets a single comparison reject both ends of the range: -1 turns into the
    // largest ql_uint_t, which is far above 0x10ffff.
    ql_uint_t c = (ql_uint_t)ql_obj_get_int(o_in);
    if (c > 0x10ffff) {
        ql_raise_ValueError(QL_MSG(chr_arg_not_in_range));
    }
    // Four bytes hold the longest UTF-8 form of a code point up to 0x10ffff. The buffer is fixed
    // and never grows, so the range check has to come before it.
    VSTR_FIXED(vstr, 4);
    vstr_add_char(&vstr, c);
    return ql_obj_new_str_via_qstr(vstr.buf, vstr.len);
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_chr_obj, ql_builtin_chr);

// ord(c): the code point of a one-character str, the value of a one-byte
// bytes.
static ql_obj_t ql_builtin_ord(ql_obj_t o_in) {
    size_t len;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(ql_obj_str_get_data(o_in, &len));
    // For a str, len counts bytes, so characters must be counted separately: 'é' is two bytes in
    // UTF-8 but one character, and is accepted. For bytes, len is already the number wanted.
    if (ql_obj_is_exact_str(o_in)) {
        size_t n_chars = utf8_charlen(data, len);
        if (n_chars == 1) {
            return ql_obj_new_int((ql_int_t)utf8_get_char(data));
        }
        // The error message reports len, so for a str it is switched from bytes to characters.
        len = n_chars;
    } else if (len == 1) {
        return QL_OBJ_NEW_SMALL_INT(data[0]);
    }
    // Empty input ends here as well as input that is too long, since neither branch accepts a
    // length of 0.
    ql_raise_TypeError_varg(QL_MSG(ord_expected_a_character), (int)len);
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_ord_obj, ql_builtin_ord);

// --- round --------------------------------------------------------------------------

static bool binary_op_is_true(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    return ql_obj_is_true(ql_binary_op(op, lhs, rhs));
}

// An int rounded to a negative number of digits n: to a multiple of 10**-n,
// a half going to the even multiple.  Long ints work through the operators.
static ql_obj_t round_int(ql_obj_t x, ql_int_t n) {
    // The small int range reaches one further below zero than above, so negating its minimum gives
    // a value that does not fit. That case is negated as a long long and boxed as a general int.
    ql_obj_t exponent = n > QL_SMALL_INT_MIN ? QL_OBJ_NEW_SMALL_INT(-n) : ql_obj_new_int_from_ll(-(long long)n);
    ql_obj_t mult = ql_binary_op(QL_BINARY_OP_POWER, QL_OBJ_NEW_SMALL_INT(10), exponent);
    // n is negative here, so mult is 10 or a higher power of ten and always even. The half is
    // therefore exact and can be compared for equality below.
    ql_obj_t half = ql_binary_op(QL_BINARY_OP_FLOOR_DIVIDE, mult, QL_OBJ_NEW_SMALL_INT(2));
    // Modulo and floor division round towards minus infinity, so rem lies from 0 up to but not
    // including mult even for negative x, and down is the multiple at or below x. For x = -25 and
    // n = -1, rem is 5 and down is -30.
    ql_obj_t rem = ql_binary_op(QL_BINARY_OP_MODULO, x, mult);
    ql_obj_t down = ql_binary_op(QL_BINARY_OP_SUBTRACT, x, rem);
    bool up = binary_op_is_true(QL_BINARY_OP_MORE, rem, half);
    if (!up && binary_op_is_true(QL_BINARY_OP_EQUAL, rem, half)) {
        // On an exact half, down is quotient * mult, so an odd quotient means the even multiple is
        // the one above. 25 has quotient 2 and stays at 20; 35 has quotient 3 and goes to 40; -25
        // has quotient -3 and goes to -20.
        ql_obj_t quotient = ql_binary_op(QL_BINARY_OP_FLOOR_DIVIDE, x, mult);
        up = binary_op_is_true(QL_BINARY_OP_AND, quotient, QL_OBJ_NEW_SMALL_INT(1));
    }
    return up ? ql_binary_op(QL_BINARY_OP_ADD, down, mult) : down;
}

// round(x[, ndigits]): ints stay ints; floats round half to even in single
// precision.
static ql_obj_t ql_builtin_round(size_t n_args, const ql_obj_t *args) {
    ql_obj_t x = args[0];
    if (ql_obj_is_instance(x)) {
        // An instance of a class derived from int stays an int.
        ql_obj_t native = ql_obj_instance_native(x);
        // Only an int inside the instance replaces x. An instance without a native part, or with
        // one of another type, is left as it is for the float conversion below.
        if (native != QL_OBJ_NULL && (ql_obj_is_small_int(native) || ql_obj_is_type(native, &ql_type_int))) {
            x = native;
        }
    }
    if (ql_obj_is_small_int(x) || ql_obj_is_type(x, &ql_type_int)) {
        if (n_args == 1) {
            return x;
        }
        ql_int_t n = ql_obj_get_int(args[1]);
        // An int has no digits after the point, so zero or more digits leave it unchanged. For an
        // instance derived from int, x is by now the plain int inside it.
        return n >= 0 ? x : round_int(x, n);
    }
    ql_float_t value = ql_obj_get_float(x);
    if (n_args == 1) {
        // nearbyintf follows the current rounding mode, which by default sends a half to the even
        // neighbour: 2.5 gives 2 and 3.5 gives 4. Without ndigits the result is an int, not a
        // float.
        return ql_obj_new_int_from_float(nearbyintf(value));
    }
    // The wanted digits are scaled up to the units place, rounded there and scaled back: 1.25 to
    // one digit becomes 12.5, then 12, then 1.2. A negative count makes mult a fraction, which
    // rounds to tens, hundreds and so on.
    ql_float_t mult = powf(10.0f, (ql_float_t)ql_obj_get_int(args[1]));
    return ql_obj_new_float(nearbyintf(value * mult) / mult);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_round_obj, 1, 2, ql_builtin_round);

// --- console output and input -------------------------------------------------------

enum { PRINT_ARG_sep, PRINT_ARG_end, PRINT_ARG_flush, PRINT_ARG_file };
// The default file is the standard output object itself, so rebinding the
// name sys.stdout does not change it.
static const ql_arg_t print_allowed_args[] = {
    {QL_QSTR_sep, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = QL_ROM_QSTR(QL_QSTR__space_)}},
    {QL_QSTR_end, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = QL_ROM_QSTR(QL_QSTR__0x0a_)}},
    {QL_QSTR_flush, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    {QL_QSTR_file, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = QL_ROM_PTR(&ql_sys_stdout_obj)}},
};

// print(*objects, sep=' ', end='\n', file=sys.stdout, flush=False).  What the
// stream writes answer (a would-block included) is not looked at.
static ql_obj_t ql_builtin_print(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs) {
    ql_arg_val_t vals[QL_ARRAY_SIZE(print_allowed_args)];
    // The positional arguments are the objects to print, so none are passed to the parser, which
    // sees only the keywords. Results land in table order, so the PRINT_ARG_ constants and
    // print_allowed_args must be kept in the same order.
    ql_arg_parse_all(0, nullptr, kwargs, QL_ARRAY_SIZE(print_allowed_args), print_allowed_args, vals);
    ql_obj_t file = vals[PRINT_ARG_file].u_obj;
    // The file is checked for a write operation before any output, so an unsuitable object raises
    // with nothing printed.
    ql_get_stream_raise(file, QL_STREAM_OP_WRITE);
    ql_print_t print = {QL_OBJ_TO_PTR(file), ql_stream_write_adaptor};
    size_t sep_len;
    size_t end_len;
    // Both strings are fetched before the first write, so an error over either leaves the output
    // untouched.
    const char *sep = ql_obj_str_get_data(vals[PRINT_ARG_sep].u_obj, &sep_len);
    const char *end = ql_obj_str_get_data(vals[PRINT_ARG_end].u_obj, &end_len);
    // A pending interrupt is raised before anything is written, and before
    // the end once the objects are written (printing an object raises it
    // too): what was written stays and nothing follows it.
    ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    for (size_t i = 0; i < n_args; i++) {
        // The separator goes in front of every object but the first, so none trails the last one.
        // With no objects at all, only the end string is written.
        if (i > 0) {
            print.print_strn(print.data, sep, sep_len);
        }
        ql_obj_print_helper(&print, args[i], PRINT_STR);
    }
    ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    print.print_strn(print.data, end, end_len);
    if (vals[PRINT_ARG_flush].u_bool) {
        ql_stream_flush_written(file);
    }
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(ql_builtin_print_obj, 0, ql_builtin_print);

// input([prompt]): one edited console line, without its terminator.
static ql_obj_t ql_builtin_input(size_t n_args, const ql_obj_t *args) {
    if (n_args == 1) {
        ql_obj_print(args[0], PRINT_STR);
    }
    vstr_t line;
    // This has to come before nlr_push: if the first allocation below raises, the handler clears
    // line, which must already be in a valid state.
    vstr_init_empty(&line);
    int ret;
    nlr_buf_t nlr;
    // nlr_push returns 0 when the handler is set up and comes back a second time, with a non-zero
    // value, when something below raises. The handler lives in this frame, so the normal path must
    // pop it before going on.
    if (nlr_push(&nlr) == 0) {
        // A heap too full for the line's first buffer drops the line below
        // as one too large for it, so the REPL never runs what was typed.
        vstr_init(&line, 16);
        ret = readline(&line, "");
        nlr_pop();
    } else {
        // A line larger than the heap: none of it is left for a later read.
        vstr_clear(&line);
        // Only running out of memory, subclasses of MemoryError included, discards the rest of the
        // typed line. Any other exception just releases the buffer and is raised again.
        if (ql_obj_is_subclass_fast(QL_OBJ_FROM_PTR(ql_obj_get_type(nlr.ret_val)),
                                    QL_OBJ_FROM_PTR(&ql_type_MemoryError))) {
            readline_drop_rest();
        }
        nlr_jump(nlr.ret_val);
    }
    if (ret == QL_READLINE_CTRL_C) {
        ql_raise_msg(&ql_type_KeyboardInterrupt, QL_NO_MSG);
    }
    // Ctrl-D means end of input only on an empty line. If something was typed before it, that text
    // is returned like a finished line.
    if (ret == QL_READLINE_CTRL_D && line.len == 0) {
        ql_raise_msg(&ql_type_EOFError, QL_NO_MSG);
    }
    return ql_obj_new_str_from_vstr(&line);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_input_obj, 0, 1, ql_builtin_input);

// --- what compiled code calls -------------------------------------------------------

// __build_class__(body, name, *bases): runs the class body with a fresh
// locals dict (the previous dicts come back also when the body raises), then
// calls the metaclass: type, or the type of the first base.
static ql_obj_t ql_builtin___build_class__(size_t n_args, const ql_obj_t *args) {
    // args[0] is the body, args[1] the name and the rest are the bases. The subtraction n_args - 2
    // below is unsigned and would wrap with fewer than two arguments.
    assert(2 <= n_args && "2 <= n_args");
    ql_obj_t class_locals = ql_obj_new_dict(0);
    // The body runs with the current globals but stores its names in class_locals, which then
    // becomes the namespace passed to the metaclass.
    ql_obj_t cell = ql_call_function_0_in_dicts(args[0], QL_STATE_THREAD(dict_globals),
                                                ql_obj_to_ptr<ql_obj_dict_t>(class_locals));
    ql_obj_t meta = n_args > 2 ? QL_OBJ_FROM_PTR(ql_obj_get_type(args[2])) : QL_OBJ_FROM_PTR(&ql_type_type);
    // These are the three arguments of type(name, bases, dict). For class C(A, B) n_args is 4, so
    // the bases tuple takes the two items from args + 2; with no bases it is empty.
    ql_obj_t meta_args[3] = {args[1], ql_obj_new_tuple(n_args - 2, args + 2), class_locals};
    ql_obj_t new_class = ql_call_function_n_kw(meta, 3, 0, meta_args);
    // A body that refers to __class__ answers the cell to fill.
    if (cell != ql_const_none) {
        // The cell can only be filled once the class exists, so code the metaclass runs while
        // creating it does not yet find the new class there.
        ql_obj_to_ptr<ql_obj_cell_t>(cell)->obj = new_class;
    }
    return new_class;
}
QL_DEFINE_CONST_FUN_OBJ_VAR(ql_builtin___build_class___obj, 2, ql_builtin___build_class__);

// __repl_print__(obj): what the REPL's expression statements call.  None
// prints nothing; anything else is printed and kept as builtins._.
static ql_obj_t ql_builtin___repl_print__(ql_obj_t o) {
    if (o != ql_const_none) {
        ql_obj_print_helper(&ql_sys_stdout_print, o, PRINT_REPR);
        ql_print_str(&ql_sys_stdout_print, "\n");
        // The store comes after the printing, so if the object's repr raises, the previous value
        // of _ is kept.
        ql_store_attr(QL_OBJ_FROM_PTR(&ql_module_builtins), QL_QSTR__, o);
    }
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin___repl_print___obj, ql_builtin___repl_print__);

// --- the module ---------------------------------------------------------------------

size_t ql_rom_map_fill_linked(const ql_rom_map_elem_t *candidates, size_t n, ql_rom_map_elem_t *table) {
    // used is both the next free slot and the final count. Entries keep their relative order,
    // table needs room for all n of them, and slots past the returned count are not written.
    size_t used = 0;
    for (size_t i = 0; i < n; i++) {
        // A null value marks an entry whose object is absent from this program. When
        // ql_port_open_obj is null both open entries drop out, so 107 candidates give 105 used
        // slots.
        if (candidates[i].value != QL_OBJ_NULL) {
            table[used++] = candidates[i];
        }
    }
    return used;
}

// The table in its order; `open` is left out of a program without a
// filesystem (its entries' values are null before the table is filled).
// help, input and open stand a second time at the end: a lookup finds the
// first, iterating the module's dict meets them twice.
static const ql_rom_map_elem_t builtins_candidates[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_builtins)},
    {QL_ROM_QSTR(QL_QSTR___build_class__), QL_ROM_PTR(&ql_builtin___build_class___obj)},
    {QL_ROM_QSTR(QL_QSTR___import__), QL_ROM_PTR(&ql_builtin___import___obj)},
    {QL_ROM_QSTR(QL_QSTR___repl_print__), QL_ROM_PTR(&ql_builtin___repl_print___obj)},
    {QL_ROM_QSTR(QL_QSTR_bool), QL_ROM_PTR(&ql_type_bool)},
    {QL_ROM_QSTR(QL_QSTR_bytes), QL_ROM_PTR(&ql_type_bytes)},
    {QL_ROM_QSTR(QL_QSTR_bytearray), QL_ROM_PTR(&ql_type_bytearray)},
    {QL_ROM_QSTR(QL_QSTR_complex), QL_ROM_PTR(&ql_type_complex)},
    {QL_ROM_QSTR(QL_QSTR_dict), QL_ROM_PTR(&ql_type_dict)},
    {QL_ROM_QSTR(QL_QSTR_enumerate), QL_ROM_PTR(&ql_type_enumerate)},
    {QL_ROM_QSTR(QL_QSTR_filter), QL_ROM_PTR(&ql_type_filter)},
    {QL_ROM_QSTR(QL_QSTR_float), QL_ROM_PTR(&ql_type_float)},
    {QL_ROM_QSTR(QL_QSTR_frozenset), QL_ROM_PTR(&ql_type_frozenset)},
    {QL_ROM_QSTR(QL_QSTR_int), QL_ROM_PTR(&ql_type_int)},
    {QL_ROM_QSTR(QL_QSTR_list), QL_ROM_PTR(&ql_type_list)},
    {QL_ROM_QSTR(QL_QSTR_map), QL_ROM_PTR(&ql_type_map)},
    {QL_ROM_QSTR(QL_QSTR_memoryview), QL_ROM_PTR(&ql_type_memoryview)},
    {QL_ROM_QSTR(QL_QSTR_object), QL_ROM_PTR(&ql_type_object)},
    {QL_ROM_QSTR(QL_QSTR_property), QL_ROM_PTR(&ql_type_property)},
    {QL_ROM_QSTR(QL_QSTR_range), QL_ROM_PTR(&ql_type_range)},
    {QL_ROM_QSTR(QL_QSTR_reversed), QL_ROM_PTR(&ql_type_reversed)},
    {QL_ROM_QSTR(QL_QSTR_set), QL_ROM_PTR(&ql_type_set)},
    {QL_ROM_QSTR(QL_QSTR_slice), QL_ROM_PTR(&ql_type_slice)},
    {QL_ROM_QSTR(QL_QSTR_str), QL_ROM_PTR(&ql_type_str)},
    {QL_ROM_QSTR(QL_QSTR_super), QL_ROM_PTR(&ql_type_super)},
    {QL_ROM_QSTR(QL_QSTR_tuple), QL_ROM_PTR(&ql_type_tuple)},
    {QL_ROM_QSTR(QL_QSTR_type), QL_ROM_PTR(&ql_type_type)},
    {QL_ROM_QSTR(QL_QSTR_zip), QL_ROM_PTR(&ql_type_zip)},
    {QL_ROM_QSTR(QL_QSTR_classmethod), QL_ROM_PTR(&ql_type_classmethod)},
    {QL_ROM_QSTR(QL_QSTR_staticmethod), QL_ROM_PTR(&ql_type_staticmethod)},
    {QL_ROM_QSTR(QL_QSTR_Ellipsis), QL_ROM_PTR(&ql_const_ellipsis_obj)},
    {QL_ROM_QSTR(QL_QSTR_NotImplemented), QL_ROM_PTR(&ql_const_notimplemented_obj)},
    {QL_ROM_QSTR(QL_QSTR_abs), QL_ROM_PTR(&ql_builtin_abs_obj)},
    {QL_ROM_QSTR(QL_QSTR_all), QL_ROM_PTR(&ql_builtin_all_obj)},
    {QL_ROM_QSTR(QL_QSTR_any), QL_ROM_PTR(&ql_builtin_any_obj)},
    {QL_ROM_QSTR(QL_QSTR_bin), QL_ROM_PTR(&ql_builtin_bin_obj)},
    {QL_ROM_QSTR(QL_QSTR_callable), QL_ROM_PTR(&ql_builtin_callable_obj)},
    {QL_ROM_QSTR(QL_QSTR_compile), QL_ROM_PTR(&ql_builtin_compile_obj)},
    {QL_ROM_QSTR(QL_QSTR_chr), QL_ROM_PTR(&ql_builtin_chr_obj)},
    {QL_ROM_QSTR(QL_QSTR_delattr), QL_ROM_PTR(&ql_builtin_delattr_obj)},
    {QL_ROM_QSTR(QL_QSTR_dir), QL_ROM_PTR(&ql_builtin_dir_obj)},
    {QL_ROM_QSTR(QL_QSTR_divmod), QL_ROM_PTR(&ql_builtin_divmod_obj)},
    {QL_ROM_QSTR(QL_QSTR_eval), QL_ROM_PTR(&ql_builtin_eval_obj)},
    {QL_ROM_QSTR(QL_QSTR_exec), QL_ROM_PTR(&ql_builtin_exec_obj)},
    {QL_ROM_QSTR(QL_QSTR_getattr), QL_ROM_PTR(&ql_builtin_getattr_obj)},
    {QL_ROM_QSTR(QL_QSTR_setattr), QL_ROM_PTR(&ql_builtin_setattr_obj)},
    {QL_ROM_QSTR(QL_QSTR_globals), QL_ROM_PTR(&ql_builtin_globals_obj)},
    {QL_ROM_QSTR(QL_QSTR_hasattr), QL_ROM_PTR(&ql_builtin_hasattr_obj)},
    {QL_ROM_QSTR(QL_QSTR_hash), QL_ROM_PTR(&ql_builtin_hash_obj)},
    {QL_ROM_QSTR(QL_QSTR_help), QL_ROM_PTR(&ql_builtin_help_obj)},
    {QL_ROM_QSTR(QL_QSTR_hex), QL_ROM_PTR(&ql_builtin_hex_obj)},
    {QL_ROM_QSTR(QL_QSTR_id), QL_ROM_PTR(&ql_builtin_id_obj)},
    {QL_ROM_QSTR(QL_QSTR_input), QL_ROM_PTR(&ql_builtin_input_obj)},
    {QL_ROM_QSTR(QL_QSTR_isinstance), QL_ROM_PTR(&ql_builtin_isinstance_obj)},
    {QL_ROM_QSTR(QL_QSTR_issubclass), QL_ROM_PTR(&ql_builtin_issubclass_obj)},
    {QL_ROM_QSTR(QL_QSTR_iter), QL_ROM_PTR(&ql_builtin_iter_obj)},
    {QL_ROM_QSTR(QL_QSTR_len), QL_ROM_PTR(&ql_builtin_len_obj)},
    {QL_ROM_QSTR(QL_QSTR_locals), QL_ROM_PTR(&ql_builtin_locals_obj)},
    {QL_ROM_QSTR(QL_QSTR_max), QL_ROM_PTR(&ql_builtin_max_obj)},
    {QL_ROM_QSTR(QL_QSTR_min), QL_ROM_PTR(&ql_builtin_min_obj)},
    {QL_ROM_QSTR(QL_QSTR_next), QL_ROM_PTR(&ql_builtin_next_obj)},
    {QL_ROM_QSTR(QL_QSTR_oct), QL_ROM_PTR(&ql_builtin_oct_obj)},
    {QL_ROM_QSTR(QL_QSTR_open), QL_ROM_PTR(ql_port_open_obj)},
    {QL_ROM_QSTR(QL_QSTR_ord), QL_ROM_PTR(&ql_builtin_ord_obj)},
    {QL_ROM_QSTR(QL_QSTR_pow), QL_ROM_PTR(&ql_builtin_pow_obj)},
    {QL_ROM_QSTR(QL_QSTR_print), QL_ROM_PTR(&ql_builtin_print_obj)},
    {QL_ROM_QSTR(QL_QSTR_repr), QL_ROM_PTR(&ql_builtin_repr_obj)},
    {QL_ROM_QSTR(QL_QSTR_round), QL_ROM_PTR(&ql_builtin_round_obj)},
    {QL_ROM_QSTR(QL_QSTR_sorted), QL_ROM_PTR(&ql_builtin_sorted_obj)},
    {QL_ROM_QSTR(QL_QSTR_sum), QL_ROM_PTR(&ql_builtin_sum_obj)},
    {QL_ROM_QSTR(QL_QSTR_BaseException), QL_ROM_PTR(&ql_type_BaseException)},
    {QL_ROM_QSTR(QL_QSTR_ArithmeticError), QL_ROM_PTR(&ql_type_ArithmeticError)},
    {QL_ROM_QSTR(QL_QSTR_AssertionError), QL_ROM_PTR(&ql_type_AssertionError)},
    {QL_ROM_QSTR(QL_QSTR_AttributeError), QL_ROM_PTR(&ql_type_AttributeError)},
    {QL_ROM_QSTR(QL_QSTR_EOFError), QL_ROM_PTR(&ql_type_EOFError)},
    {QL_ROM_QSTR(QL_QSTR_Exception), QL_ROM_PTR(&ql_type_Exception)},
    {QL_ROM_QSTR(QL_QSTR_GeneratorExit), QL_ROM_PTR(&ql_type_GeneratorExit)},
    {QL_ROM_QSTR(QL_QSTR_ImportError), QL_ROM_PTR(&ql_type_ImportError)},
    {QL_ROM_QSTR(QL_QSTR_IndentationError), QL_ROM_PTR(&ql_type_IndentationError)},
    {QL_ROM_QSTR(QL_QSTR_IndexError), QL_ROM_PTR(&ql_type_IndexError)},
    {QL_ROM_QSTR(QL_QSTR_KeyboardInterrupt), QL_ROM_PTR(&ql_type_KeyboardInterrupt)},
    {QL_ROM_QSTR(QL_QSTR_ReloadException), QL_ROM_PTR(&ql_type_ReloadException)},
    {QL_ROM_QSTR(QL_QSTR_KeyError), QL_ROM_PTR(&ql_type_KeyError)},
    {QL_ROM_QSTR(QL_QSTR_LookupError), QL_ROM_PTR(&ql_type_LookupError)},
    {QL_ROM_QSTR(QL_QSTR_MemoryError), QL_ROM_PTR(&ql_type_MemoryError)},
    {QL_ROM_QSTR(QL_QSTR_NameError), QL_ROM_PTR(&ql_type_NameError)},
    {QL_ROM_QSTR(QL_QSTR_NotImplementedError), QL_ROM_PTR(&ql_type_NotImplementedError)},
    {QL_ROM_QSTR(QL_QSTR_OSError), QL_ROM_PTR(&ql_type_OSError)},
    {QL_ROM_QSTR(QL_QSTR_TimeoutError), QL_ROM_PTR(&ql_type_TimeoutError)},
    {QL_ROM_QSTR(QL_QSTR_ConnectionError), QL_ROM_PTR(&ql_type_ConnectionError)},
    {QL_ROM_QSTR(QL_QSTR_BrokenPipeError), QL_ROM_PTR(&ql_type_BrokenPipeError)},
    {QL_ROM_QSTR(QL_QSTR_BufferError), QL_ROM_PTR(&ql_type_BufferError)},
    {QL_ROM_QSTR(QL_QSTR_OverflowError), QL_ROM_PTR(&ql_type_OverflowError)},
    {QL_ROM_QSTR(QL_QSTR_RuntimeError), QL_ROM_PTR(&ql_type_RuntimeError)},
    {QL_ROM_QSTR(QL_QSTR_StopAsyncIteration), QL_ROM_PTR(&ql_type_StopAsyncIteration)},
    {QL_ROM_QSTR(QL_QSTR_StopIteration), QL_ROM_PTR(&ql_type_StopIteration)},
    {QL_ROM_QSTR(QL_QSTR_SyntaxError), QL_ROM_PTR(&ql_type_SyntaxError)},
    {QL_ROM_QSTR(QL_QSTR_SystemExit), QL_ROM_PTR(&ql_type_SystemExit)},
    {QL_ROM_QSTR(QL_QSTR_TypeError), QL_ROM_PTR(&ql_type_TypeError)},
    {QL_ROM_QSTR(QL_QSTR_UnicodeError), QL_ROM_PTR(&ql_type_UnicodeError)},
    {QL_ROM_QSTR(QL_QSTR_ValueError), QL_ROM_PTR(&ql_type_ValueError)},
    {QL_ROM_QSTR(QL_QSTR_ZeroDivisionError), QL_ROM_PTR(&ql_type_ZeroDivisionError)},
    {QL_ROM_QSTR(QL_QSTR_Warning), QL_ROM_PTR(&ql_type_Warning)},
    {QL_ROM_QSTR(QL_QSTR_FutureWarning), QL_ROM_PTR(&ql_type_FutureWarning)},
    {QL_ROM_QSTR(QL_QSTR_help), QL_ROM_PTR(&ql_builtin_help_obj)},
    {QL_ROM_QSTR(QL_QSTR_input), QL_ROM_PTR(&ql_builtin_input_obj)},
    {QL_ROM_QSTR(QL_QSTR_open), QL_ROM_PTR(ql_port_open_obj)},
};
// The count includes the repeated entries at the end. Adding or removing a builtin means changing
// this number too, so an accidental edit to the table fails to compile.
static_assert(QL_ARRAY_SIZE(builtins_candidates) == 107, "the builtins table has 107 entries");
// The table has room for every candidate, since which ones are present is known only when it is
// filled. It has static storage because the module's dict points into it for the life of the
// program.
static ql_rom_map_elem_t builtins_table[QL_ARRAY_SIZE(builtins_candidates)];

// The lambda runs once, when this object is initialised. The candidates and the table are defined
// above it in the same file, so they are ready by then, and that order must be kept.
const ql_obj_dict_t ql_module_builtins_globals = [] {
    size_t used = ql_rom_map_fill_linked(builtins_candidates, QL_ARRAY_SIZE(builtins_candidates), builtins_table);
    // Both sizes are the packed count rather than the table's full length, so lookups and
    // iteration do not reach the unfilled slots at the end.
    return ql_obj_dict_t{{&ql_type_dict}, {1, 1, 1, 0, (ql_uint_t)used, (ql_uint_t)used, builtins_table}};
}();

// The module structure takes a pointer to a non-const dict, so the const is cast away only to fit
// that field.
const ql_obj_module_t ql_module_builtins = {{&ql_type_module},
                                            const_cast<ql_obj_dict_t *>(&ql_module_builtins_globals)};
QL_REGISTER_MODULE(QL_QSTR_builtins, ql_module_builtins);

// Calls: dispatch to the callee's call slot, the short and method forms, and
// the flattening of starred iterables and double-starred mappings into one
// argument array on the frame stack.
#include <cassert>
#include <cstring>

#include "py/gc.h"
#include "py/loopcheck.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/translate.h"

// The dispatch to the callee's call slot, inline in every call form below so
// that a native call costs one function call, as before the turn was counted.
QL_ALWAYSINLINE static ql_obj_t call_slot(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    const ql_obj_type_t *type = ql_obj_get_type(fun);
    if (QL_OBJ_TYPE_HAS_SLOT(type, call)) {
        return QL_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    ql_raise_TypeError_varg(QL_MSG(object_not_callable), ql_obj_get_type_str(fun));
}

ql_obj_t ql_call_function_n_kw_no_turn(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    return call_slot(fun, n_args, n_kw, args);
}

// The call whose turn is due the loop check, which runs first.
static __attribute__((noinline)) ql_obj_t call_after_loop_check(ql_obj_t fun, size_t n_args, size_t n_kw,
                                                                const ql_obj_t *args) {
    ql_loop_check();
    return call_slot(fun, n_args, n_kw, args);
}

// Every call native code makes (a key, __eq__, __hash__, a callback) is a
// turn of whatever native loop makes it: Ctrl-C and the board's end reach a
// loop of calls to functions that never jump.
// Inline in the short and method forms too, which thus cost one function
// call each.
QL_ALWAYSINLINE static ql_obj_t call_counted(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    if (ql_loop_turn_due()) {
        return call_after_loop_check(fun, n_args, n_kw, args);
    }
    return call_slot(fun, n_args, n_kw, args);
}

ql_obj_t ql_call_function_n_kw(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    return call_counted(fun, n_args, n_kw, args);
}

ql_obj_t ql_call_function_0(ql_obj_t fun) {
    return call_counted(fun, 0, 0, nullptr);
}

ql_obj_t ql_call_function_1(ql_obj_t fun, ql_obj_t arg) {
    return call_counted(fun, 1, 0, &arg);
}

ql_obj_t ql_call_function_2(ql_obj_t fun, ql_obj_t arg1, ql_obj_t arg2) {
    ql_obj_t args[2] = {arg1, arg2};
    return call_counted(fun, 2, 0, args);
}

ql_obj_t ql_call_method_n_kw(size_t n_args, size_t n_kw, const ql_obj_t *args) {
    if (args[1] == QL_OBJ_NULL) {
        return call_counted(args[0], n_args, n_kw, args + 2);
    }
    return call_counted(args[0], n_args + 1, n_kw, args + 1);
}

ql_obj_t ql_call_function_1_protected(ql_obj_t fun, ql_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t result = ql_call_function_1(fun, arg);
        nlr_pop();
        return result;
    }
    ql_obj_print_exception(&ql_plat_print, nlr.ret_val);
    return QL_OBJ_NULL;
}

// --- calls with starred and double-starred arguments ---------------------------------

// The array being filled.  It is always the newest block of the frame stack
// while it is filled (everything the iterations and method calls reserve is
// released before they return), so it grows in place: releasing it and
// reserving again gives the same address with its words intact.
struct call_array_t {
    ql_obj_t *args;
    size_t alloc; // capacity in words
    size_t len;   // words in use
};

static ql_obj_t *call_array_reserve(size_t n_words) {
    return static_cast<ql_obj_t *>(ql_pystack_alloc(m_checked_size(n_words, sizeof(ql_obj_t))));
}

static void call_array_resize(call_array_t *array, size_t new_alloc) {
    assert((uint8_t *)array->args + ((array->alloc * sizeof(ql_obj_t) + 7) & ~(size_t)7) ==
               QL_STATE_THREAD(pystack_cur) &&
           "the call array must be the newest frame-stack block");
    ql_pystack_free(array->args);
    ql_obj_t *args = call_array_reserve(new_alloc);
    assert(args == array->args);
    (void)args;
    array->alloc = new_alloc;
}

// Makes room for `needed` words in all.  Every append goes through here, so
// no count of items (however an iterable or mapping changes while it is
// read) can write past the reservation.  Items of unknown number double the
// capacity; a copy of known size takes what it needs.
static void call_array_make_room(call_array_t *array, size_t needed, bool doubling) {
    if (needed <= array->alloc) {
        return;
    }
    size_t alloc = needed;
    if (doubling && array->alloc <= SIZE_MAX / 2 && array->alloc * 2 > needed) {
        alloc = array->alloc * 2;
    }
    call_array_resize(array, alloc);
}

static void call_array_append(call_array_t *array, ql_obj_t value) {
    assert(array->len < array->alloc);
    array->args[array->len++] = value;
}

// Keyword names travel as interned strings; a key that is no string raises
// TypeError.
static ql_obj_t keyword_name(ql_obj_t key) {
    if (ql_obj_is_qstr(key)) {
        return key;
    }
    return ql_obj_str_intern_checked(key);
}

// The star bitmap is a small int: positional entries beyond its bits are
// never starred.
static bool entry_is_starred(ql_uint_t star, size_t i) {
    return i < QL_SMALL_INT_BITS && ((star >> i) & 1) != 0;
}

// The length of a starred item when it is known in advance, or -1.
static ptrdiff_t known_length(ql_obj_t obj) {
    ql_obj_t len = ql_obj_len_maybe(obj);
    if (len == QL_OBJ_NULL || !ql_obj_is_small_int(len) || QL_OBJ_SMALL_INT_VALUE(len) < 0) {
        return -1;
    }
    return QL_OBJ_SMALL_INT_VALUE(len);
}

// The entries of a call, as the variable-call array lays them out.
struct call_entries_t {
    ql_obj_t fun;
    ql_obj_t self;
    size_t n_args;
    size_t n_kw;
    const ql_obj_t *args;       // n_args positional entries
    const ql_obj_t *kw_entries; // n_kw pairs: name and value, or null and a mapping
    ql_uint_t star;
};

// Words that the entries from `first` on take at the least (a plain
// positional value one, a named keyword two); a copy reserves them so that
// they need no growth.
static size_t positional_words_after(const call_entries_t *call, size_t first) {
    size_t n = 0;
    for (size_t i = first; i < call->n_args; i++) {
        n += entry_is_starred(call->star, i) ? 0 : 1;
    }
    return n;
}

static size_t keyword_words_after(const call_entries_t *call, size_t first) {
    size_t n = 0;
    for (size_t i = first; i < call->n_kw; i++) {
        n += call->kw_entries[2 * i] != QL_OBJ_NULL ? 2 : 0;
    }
    return n;
}

static void append_starred(call_array_t *array, ql_obj_t seq, size_t words_after) {
    if (ql_obj_is_type(seq, &ql_type_tuple) || ql_obj_is_type(seq, &ql_type_list)) {
        ql_obj_items_t items = ql_obj_get_items(seq);
        size_t len = items.size();
        call_array_make_room(array, array->len + len + words_after, false);
        if (len > 0) {
            memcpy(array->args + array->len, items.data(), len * sizeof(ql_obj_t));
            array->len += len;
        }
        return;
    }
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(seq, &iter_buf);
    ql_obj_t item;
    while ((item = ql_iternext(iter)) != QL_OBJ_NULL) {
        call_array_make_room(array, array->len + 1 + words_after, true);
        call_array_append(array, item);
    }
}

static void append_keyword(call_array_t *array, ql_obj_t name, ql_obj_t value, size_t words_after, bool doubling) {
    call_array_make_room(array, array->len + 2 + words_after, doubling);
    call_array_append(array, name);
    call_array_append(array, value);
}

static void append_dict(call_array_t *array, ql_obj_dict_t *dict, size_t words_after) {
    call_array_make_room(array, array->len + 2 * (size_t)dict->map.used + words_after, false);
    // The table is read afresh at every slot: interning a key may collect,
    // and a finaliser run by the collection may change the dict.
    for (size_t i = 0; i < dict->map.alloc; i++) {
        if (!ql_map_slot_is_filled(&dict->map, i)) {
            continue;
        }
        ql_map_elem_t elem = dict->map.table[i];
        append_keyword(array, keyword_name(elem.key), elem.value, words_after, true);
    }
}

static void append_mapping(call_array_t *array, ql_obj_t mapping, size_t words_after) {
    ql_obj_t method[2];
    ql_load_method(mapping, QL_QSTR_keys, method);
    ql_obj_t keys = ql_call_method_n_kw(0, 0, method);
    ql_obj_t iter = ql_getiter(keys, nullptr);
    ql_obj_t key;
    while ((key = ql_iternext(iter)) != QL_OBJ_NULL) {
        ql_obj_t name = keyword_name(key);
        ql_obj_t getitem[3];
        ql_load_method(mapping, QL_QSTR___getitem__, getitem);
        getitem[2] = key;
        ql_obj_t value = ql_call_method_n_kw(1, 0, getitem);
        append_keyword(array, name, value, words_after, true);
    }
}

void ql_call_prepare_args_n_kw_var(bool have_self, size_t n_args_n_kw, const ql_obj_t *args,
                                   ql_call_args_t *out_args) {
    call_entries_t call;
    call.fun = *args++;
    call.self = QL_OBJ_NULL;
    if (have_self) {
        call.self = *args++;
    }
    call.n_args = n_args_n_kw & 0xff;
    call.n_kw = (n_args_n_kw >> 8) & 0xff;
    call.args = args;
    call.kw_entries = args + call.n_args;
    assert(ql_obj_is_small_int(call.kw_entries[2 * call.n_kw]));
    call.star = (ql_uint_t)QL_OBJ_SMALL_INT_VALUE(call.kw_entries[2 * call.n_kw]);

    // Size the array from the lengths known in advance, so that copying
    // tuples, lists and dicts of unchanged size never grows it.
    ptrdiff_t alloc = 1 + (ptrdiff_t)call.n_args + 2 * (ptrdiff_t)call.n_kw;
    if (call.star != 0) {
        for (size_t i = 0; i < call.n_args; i++) {
            if (entry_is_starred(call.star, i)) {
                ptrdiff_t len = known_length(args[i]);
                if (len >= 0) {
                    alloc += len - 1;
                }
            }
        }
    }
    for (size_t i = 0; i < call.n_kw; i++) {
        ql_obj_t value = call.kw_entries[2 * i + 1];
        if (call.kw_entries[2 * i] == QL_OBJ_NULL && ql_obj_is_type(value, &ql_type_dict)) {
            alloc += 2 * ((ptrdiff_t)ql_obj_to_ptr<ql_obj_dict_t>(value)->map.used - 1);
        }
    }
    call_array_t array;
    array.alloc = alloc < 1 ? 1 : (size_t)alloc;
    array.args = call_array_reserve(array.alloc);
    array.len = 0;

    if (call.self != QL_OBJ_NULL) {
        call_array_append(&array, call.self);
    }
    for (size_t i = 0; i < call.n_args; i++) {
        if (entry_is_starred(call.star, i)) {
            append_starred(&array, args[i], positional_words_after(&call, i + 1));
        } else {
            call_array_make_room(&array, array.len + 1 + positional_words_after(&call, i + 1), false);
            call_array_append(&array, args[i]);
        }
    }
    size_t n_pos = array.len;

    // Room for the keywords as far as they are known now.
    size_t kw_words = 0;
    for (size_t i = 0; i < call.n_kw; i++) {
        ql_obj_t value = call.kw_entries[2 * i + 1];
        if (call.kw_entries[2 * i] == QL_OBJ_NULL && ql_obj_is_type(value, &ql_type_dict)) {
            kw_words += 2 * (size_t)ql_obj_to_ptr<ql_obj_dict_t>(value)->map.used;
        } else {
            kw_words += 2;
        }
    }
    call_array_make_room(&array, n_pos + kw_words, false);

    for (size_t i = 0; i < call.n_kw; i++) {
        ql_obj_t name = call.kw_entries[2 * i];
        ql_obj_t value = call.kw_entries[2 * i + 1];
        size_t words_after = keyword_words_after(&call, i + 1);
        if (name != QL_OBJ_NULL) {
            append_keyword(&array, name, value, words_after, false);
        } else if (ql_obj_is_type(value, &ql_type_dict)) {
            append_dict(&array, ql_obj_to_ptr<ql_obj_dict_t>(value), words_after);
        } else {
            append_mapping(&array, value, words_after);
        }
    }

    out_args->fun = call.fun;
    out_args->n_args = n_pos;
    out_args->n_kw = (array.len - n_pos) / 2;
    out_args->n_alloc = array.alloc;
    out_args->args = array.args;
}

ql_obj_t ql_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ql_obj_t *args) {
    ql_call_args_t out_args;
    ql_call_prepare_args_n_kw_var(have_self, n_args_n_kw, args, &out_args);
    ql_obj_t result = ql_call_function_n_kw(out_args.fun, out_args.n_args, out_args.n_kw, out_args.args);
    ql_pystack_free(out_args.args);
    return result;
}

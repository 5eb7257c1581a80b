/*
 * Turns C++ values into runtime objects, calls into the runtime with them and reads results back
 * as text the tests can compare. The calling helpers lay their arguments out in a fixed array on
 * the stack, positional values first and then key and value pairs, and hand the runtime separate
 * counts of each. Errors are not caught here: they leave by non-local return, so a test that
 * expects one wraps the call in catch_exception or raised.
 */
#include "tests/runtime/runtime_helpers.h"

#include <cstring>

#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"

qstr q(const char *name) {
    return qstr_from_str(name);
}

// The length comes from strlen, so the text ends at its first zero byte.
ql_obj_t str(const char *text) {
    return ql_obj_new_str(text, strlen(text));
}

ql_obj_t small(ql_int_t v) {
    return QL_OBJ_NEW_SMALL_INT(v);
}

ql_obj_t new_list(std::initializer_list<ql_obj_t> items) {
    return ql_obj_new_list(items.size(), items.begin());
}

ql_obj_t new_tuple(std::initializer_list<ql_obj_t> items) {
    return ql_obj_new_tuple(items.size(), items.begin());
}

// No bound is checked, so the caller's array must have room. One positional value and one pair
// give three words: the value, the key as a qstr, and the pair's value.
size_t call_args(ql_obj_t *out, std::initializer_list<ql_obj_t> args,
                 std::initializer_list<std::pair<const char *, ql_obj_t>> kw) {
    size_t n = 0;
    for (ql_obj_t arg : args) {
        out[n++] = arg;
    }
    for (auto &[key, value] : kw) {
        out[n++] = QL_OBJ_NEW_QSTR(q(key));
        out[n++] = value;
    }
    return n;
}

ql_obj_t call_method(ql_obj_t obj, const char *name, std::initializer_list<ql_obj_t> args,
                     std::initializer_list<std::pair<const char *, ql_obj_t>> kw) {
    ql_obj_t dest[2];
    // A missing method leaves dest[0] null instead of raising, which the next check turns into an
    // AttributeError.
    ql_load_method_maybe(obj, q(name), dest);
    if (dest[0] == QL_OBJ_NULL) {
        ql_raise_msg(&ql_type_AttributeError, nullptr);
    }
    // A plain array: a raise leaves this frame by non-local return.
    ql_obj_t all[33];
    // dest[1] holds the self object when the method needs one. When it is null, slot 0 is not
    // counted and the first argument is written over it.
    size_t n_self = dest[1] != QL_OBJ_NULL ? 1 : 0;
    all[0] = dest[1];
    call_args(all + n_self, args, kw);
    // Keyword pairs are counted apart: self, two values and one pair give n_pos 3 and a keyword
    // count of 1, for five words in all.
    size_t n_pos = n_self + args.size();
    return ql_call_function_n_kw(dest[0], n_pos, kw.size(), all);
}

// Goes straight to the type's make_new slot, so the type must have one. Arguments and pairs
// together must fit the 32 words.
ql_obj_t construct(const ql_obj_type_t *type, std::initializer_list<ql_obj_t> args,
                   std::initializer_list<std::pair<const char *, ql_obj_t>> kw) {
    ql_obj_t all[32];
    call_args(all, args, kw);
    return QL_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size(), kw.size(), all);
}

ql_obj_t call(ql_obj_t fun, std::initializer_list<ql_obj_t> args) {
    return ql_call_function_n_kw(fun, args.size(), 0, args.begin());
}

std::string repr(ql_obj_t o) {
    return print_to_string(o, PRINT_REPR);
}

std::string str_of(ql_obj_t o) {
    return print_to_string(o, PRINT_STR);
}

std::string exc_line(ql_obj_t exc) {
    return print_to_string(exc, PRINT_EXC);
}

// Null gives an empty string, so a test that expected an exception fails on a plain comparison and
// the type of null is never asked for.
std::string exc_type(ql_obj_t exc) {
    return exc == QL_OBJ_NULL ? std::string() : std::string(ql_obj_get_type_str(exc));
}

/*
 * Makes str and bytes objects for the text tests, reads their contents back and runs methods by
 * name. call() looks the method up, then lays self, the positional arguments and the keyword pairs
 * into one array, in the order the runtime call expects.
 */
#include "tests/text/text_util.h"

#include <gtest/gtest.h>

#include <cstring>

#include "py/objint.h"
#include "py/runtime.h"

ql_obj_t str(const char *text) {
    return ql_obj_new_str(text, strlen(text));
}

ql_obj_t heap_str(const std::string &text) {
    return ql_obj_new_str_copy(&ql_type_str, (const uint8_t *)text.data(), text.size());
}

ql_obj_t bytes(const char *data) {
    return ql_obj_new_bytes((const uint8_t *)data, strlen(data));
}

ql_obj_t bytes(const std::string &data) {
    return ql_obj_new_bytes((const uint8_t *)data.data(), data.size());
}

std::string text_of(ql_obj_t o) {
    size_t len;
    const char *data = ql_obj_str_get_data_no_check(o, &len);
    return std::string(data, len);
}

std::string repr(ql_obj_t o) {
    return print_to_string(o, PRINT_REPR);
}

ql_obj_t I(ql_int_t v) {
    return ql_obj_new_int(v);
}

ql_obj_t call(ql_obj_t self, const char *name, std::initializer_list<ql_obj_t> args,
              std::initializer_list<std::pair<const char *, ql_obj_t>> kw) {
    ql_obj_t dest[2];
    ql_load_method_maybe(self, qstr_from_str(name), dest);
    EXPECT_NE(dest[0], QL_OBJ_NULL) << "no method " << name;
    ql_obj_t all[16];
    size_t n = 0;
    // A non-null dest[1] is the self to pass, and it counts as positional: one argument and one
    // keyword give n_args 2 and four words in use, out of 16 at most.
    if (dest[1] != QL_OBJ_NULL) {
        all[n++] = dest[1];
    }
    for (ql_obj_t a : args) {
        all[n++] = a;
    }
    size_t n_args = n;
    for (auto &[k, v] : kw) {
        all[n++] = ql_obj_new_str_via_qstr(k, strlen(k));
        all[n++] = v;
    }
    return ql_call_function_n_kw(dest[0], n_args, kw.size(), all);
}

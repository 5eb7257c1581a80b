// Short forms the sequence tests share: slices, subscripts, operators,
// outcomes as text, and locals dicts of native test types.
#pragma once
#include "py/objlist.h"
#include "py/objslice.h"
#include "tests/runtime/runtime_helpers.h"

inline ql_obj_t none() {
    return ql_const_none;
}
inline ql_obj_t sl(ql_obj_t start, ql_obj_t stop, ql_obj_t step = ql_const_none) {
    return ql_obj_new_slice(start, stop, step);
}
inline ql_obj_t load(ql_obj_t o, ql_obj_t index) {
    return ql_obj_subscr(o, index, QL_OBJ_SENTINEL);
}
inline void store(ql_obj_t o, ql_obj_t index, ql_obj_t value) {
    ql_obj_subscr(o, index, value);
}
inline ql_obj_t op(ql_binary_op_t op, ql_obj_t a, ql_obj_t b) {
    return ql_binary_op(op, a, b);
}
// A new list of an iterable's items.
inline ql_obj_t as_list(ql_obj_t iterable) {
    return ql_obj_list_make_new(&ql_type_list, 1, 0, &iterable);
}
// What fn answered as its repr, or "Type: message" of what it raised.
template <class F>
std::string outcome(F fn) {
    ql_obj_t result = QL_OBJ_NULL;
    ql_obj_t exc = catch_exception([&] { result = fn(); });
    return exc == QL_OBJ_NULL ? repr(result) : exc_line(exc);
}
// Fills a one-entry locals dict of a native test type (names are interned
// at run time, so the dict is made when the test runs).
inline void one_method_dict(ql_obj_dict_t *dict, ql_rom_map_elem_t *table, const char *name, const void *fun) {
    table[0] = {QL_OBJ_NEW_QSTR(q(name)), QL_OBJ_FROM_PTR(fun)};
    *dict = {{&ql_type_dict}, {0, 1, 1, 0, 1, 1, table}};
}

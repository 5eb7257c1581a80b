// Helpers for driving the runtime from C++: calling methods by name,
// building values and reading results as text.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>

#include "tests/core/core_fixture.h"

// An interned-string number for a name (the build interns only the names the
// firmware sources use, so tests intern theirs at run time).
qstr q(const char *name);
// A str object.
ql_obj_t str(const char *text);
ql_obj_t small(ql_int_t v);
ql_obj_t new_list(std::initializer_list<ql_obj_t> items);
ql_obj_t new_tuple(std::initializer_list<ql_obj_t> items);
// Lays positional values, then name/value pairs, out as a call argument
// array (at most 32 words); answers the number of words written.
size_t call_args(ql_obj_t *out, std::initializer_list<ql_obj_t> args,
                 std::initializer_list<std::pair<const char *, ql_obj_t>> kw);
// Calls obj.name(args..., **kw).
ql_obj_t call_method(ql_obj_t obj, const char *name, std::initializer_list<ql_obj_t> args = {},
                     std::initializer_list<std::pair<const char *, ql_obj_t>> kw = {});
// Makes an object through the type's make_new slot, as calling the type does.
ql_obj_t construct(const ql_obj_type_t *type, std::initializer_list<ql_obj_t> args = {},
                   std::initializer_list<std::pair<const char *, ql_obj_t>> kw = {});
// Calls a callable with positional arguments.
ql_obj_t call(ql_obj_t fun, std::initializer_list<ql_obj_t> args);
std::string repr(ql_obj_t o);
std::string str_of(ql_obj_t o);
// "Type: message" of an exception, without a traceback.
std::string exc_line(ql_obj_t exc);
// The exception type's name, or "" when exc is null.
std::string exc_type(ql_obj_t exc);
// Runs fn and answers "Type: message" of what it raised, or "" when it
// returned.
template <class F>
std::string raised(F fn) {
    ql_obj_t exc = catch_exception(fn);
    return exc == QL_OBJ_NULL ? std::string() : exc_line(exc);
}

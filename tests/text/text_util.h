// Helpers of the text tests: making str and bytes objects, reading their
// text back, and running a call that should raise.
//
// An exception leaves by non-local return, which skips C++ destructors: code
// inside raised() must own nothing with a destructor (no std::string or
// std::vector temporaries), hence the const char * and initializer-list
// forms of the helpers.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>

#include "py/objstr.h"
#include "tests/core/core_fixture.h"

// A str of the UTF-8 text (interned when the text is interned already).
ql_obj_t str(const char *text);
// A heap str, never the interned handle.
ql_obj_t heap_str(const std::string &text);
ql_obj_t bytes(const char *data);
ql_obj_t bytes(const std::string &data);
// An int object.
ql_obj_t I(ql_int_t v);
// self.name(*args, **kw).  The call array lives on the (low) stack, where
// the call may build a keyword map over it.
ql_obj_t call(ql_obj_t self, const char *name, std::initializer_list<ql_obj_t> args = {},
              std::initializer_list<std::pair<const char *, ql_obj_t>> kw = {});
// The bytes of a str or bytes object.
std::string text_of(ql_obj_t o);
std::string repr(ql_obj_t o);
// "Type: message" of the exception fn raised, or "" when it returned.
template <class F>
std::string raised(F fn) {
    ql_obj_t exc = catch_exception(fn);
    if (exc == QL_OBJ_NULL) {
        return "";
    }
    std::string text = exception_text(exc);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

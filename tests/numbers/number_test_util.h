// Helpers shared by the tests of the number types.
#pragma once
#include <string>

#include "tests/core/core_fixture.h"

// "Type: message" of an exception (empty when fn raised nothing).
template <class F>
std::string raised(F fn) {
    ql_obj_t exc = catch_exception(fn);
    if (exc == QL_OBJ_NULL) {
        return "";
    }
    return print_to_string(exc, PRINT_EXC);
}

inline std::string repr(ql_obj_t o) {
    return print_to_string(o, PRINT_REPR);
}

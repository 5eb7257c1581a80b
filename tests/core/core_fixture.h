// A fresh interpreter heap for each test, and helpers to catch exceptions.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/qlprint.h"
#include "py/qlstate.h"
#include "py/runtime.h"

class CoreTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static constexpr size_t kPortHeap = 1024 * 1024;
    static constexpr size_t kHeap = 64 * 1024;
    static constexpr size_t kPystack = 4096;
};

// Runs fn; answers the exception it raised, or null when it returned.
template <class F>
ql_obj_t catch_exception(F fn) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn();
        nlr_pop();
        return QL_OBJ_NULL;
    }
    return nlr.ret_val;
}

// Text of an object printed in the given kind.
std::string print_to_string(ql_obj_t o, ql_print_kind_t kind);
// The exception printed as the REPL would (traceback and "Type: message").
std::string exception_text(ql_obj_t exc, ql_int_t limit = 0);
// A print sink appending to a std::string.
ql_print_t string_sink(std::string *out);

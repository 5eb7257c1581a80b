// The shared __exit__ of classes with deinit: calls self.deinit() with the
// exception arguments ignored, answers None, and passes an error of deinit on.
#include <gtest/gtest.h>

#include <cstring>

#include "py/lexer.h"
#include "py/parsecompile.h"
#include "py/runtime.h"
#include "shared/runtime/context_manager_helpers.h"
#include "tests/core/core_fixture.h"

namespace {

using ContextManagerTest = CoreTest;

// Runs Python source in the __main__ globals.
void run(const char *source) {
    ql_lexer_t *lex = ql_lexer_new_from_str_len(qstr_from_str("<test>"), source, strlen(source), 0);
    // The same dict serves as globals and locals, so a name that one call binds is still there for
    // the next one and for ql_load_global. An error in the source leaves this function as a raised
    // exception, which is why the tests call it inside catch_exception.
    ql_parse_compile_execute(lex, QL_PARSE_FILE_INPUT, &QL_STATE_VM(dict_main), &QL_STATE_VM(dict_main));
}

// Calls the shared __exit__ as a with statement does when its block ends without an error: self,
// then None for type, value and traceback.
ql_obj_t call_exit(ql_obj_t self) {
    ql_obj_t args[4] = {self, ql_const_none, ql_const_none, ql_const_none};
    return ql_call_function_n_kw(QL_OBJ_FROM_PTR(&default___exit___obj), 4, 0, args);
}

TEST_F(ContextManagerTest, ExitCallsDeinitAndAnswersNone) {
    ql_obj_t exc = catch_exception([] {
        run("class Dev:\n"
            "    calls = 0\n"
            "    def deinit(self):\n"
            "        Dev.calls += 1\n"
            "dev = Dev()\n");
        ql_obj_t dev = ql_load_global(qstr_from_str("dev"));
        EXPECT_EQ(call_exit(dev), ql_const_none);
        // The count is checked in Python: a failed assert raises AssertionError, which
        // catch_exception returns and the check below prints.
        run("assert Dev.calls == 1, Dev.calls\n");
    });
    EXPECT_EQ(exc, QL_OBJ_NULL) << exception_text(exc);
}

TEST_F(ContextManagerTest, ErrorsOfDeinitAndMissingDeinitPassOn) {
    ql_obj_t exc = catch_exception([] {
        run("class Bad:\n"
            "    def deinit(self):\n"
            "        raise OSError(5)\n"
            "bad = Bad()\n");
        call_exit(ql_load_global(qstr_from_str("bad")));
    });
    ASSERT_NE(exc, QL_OBJ_NULL);
    EXPECT_TRUE(ql_obj_is_type(exc, &ql_type_OSError));
    // None has no deinit, so the attribute lookup itself has to raise.
    exc = catch_exception([] { call_exit(ql_const_none); });
    ASSERT_NE(exc, QL_OBJ_NULL);
    EXPECT_TRUE(ql_obj_is_type(exc, &ql_type_AttributeError)) << exception_text(exc);
}

} // namespace

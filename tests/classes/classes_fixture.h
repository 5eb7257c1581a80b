// A fresh interpreter per test that runs source text in __main__.
#pragma once
#include <cstring>

#include "py/lexer.h"
#include "py/parsecompile.h"
#include "tests/core/core_fixture.h"

class MainTest : public CoreTest {
protected:
    // Runs source in the globals of __main__; an exception fails the test.
    void run(const char *source) {
        ql_obj_t exc = catch_exception([&] {
            ql_lexer_t *lex = ql_lexer_new_from_str_len(QL_QSTR__lt_string_gt_, source, strlen(source), 0);
            ql_parse_compile_execute(lex, QL_PARSE_FILE_INPUT, &QL_STATE_VM(dict_main), &QL_STATE_VM(dict_main));
        });
        ASSERT_EQ(exc, QL_OBJ_NULL) << exception_text(exc);
    }
};

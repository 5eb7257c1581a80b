// Running source under given globals and locals.
#include <cstring>

#include "py/objdict.h"
#include "py/parsecompile.h"
#include "tests/runtime/runtime_helpers.h"

class ParseCompileExecute : public CoreTest {};

static ql_lexer_t *lexer_for(const char *src) {
    // The length leaves out the closing zero byte. The callers pass string literals, which stay in
    // place for as long as the lexer reads them.
    return ql_lexer_new_from_str_len(QL_QSTR__lt_module_gt_, src, strlen(src), 0);
}

TEST_F(ParseCompileExecute, CompilingWithoutGlobalsAnswersAnUnrunFunction) {
    // Null globals select compiling without running. The source names something never defined, so
    // running it by mistake would raise at once.
    ql_obj_t fun = ql_parse_compile_execute(lexer_for("undefined_at_run_time\n"), QL_PARSE_FILE_INPUT, nullptr,
                                            &QL_STATE_VM(dict_main));
    EXPECT_TRUE(ql_obj_is_callable(fun)) << "the module function, not run (it would raise NameError)";
    EXPECT_EQ(QL_STATE_THREAD(dict_globals).get(), &QL_STATE_VM(dict_main));
    EXPECT_EQ(QL_STATE_THREAD(dict_locals).get(), &QL_STATE_VM(dict_main));
}

TEST_F(ParseCompileExecute, ASyntaxErrorLeavesTheGlobalsAndLocalsInPlace) {
    ql_obj_t other = ql_obj_new_dict(1);
    ql_obj_t exc = catch_exception([&] {
        // A dict other than dict_main is passed on purpose: if the swap were not undone after the
        // error, the checks below would find this one still current.
        ql_parse_compile_execute(lexer_for("x = (\n"), QL_PARSE_FILE_INPUT, ql_obj_to_ptr<ql_obj_dict_t>(other),
                                 ql_obj_to_ptr<ql_obj_dict_t>(other));
    });
    EXPECT_EQ(exc_type(exc), "SyntaxError");
    EXPECT_EQ(QL_STATE_THREAD(dict_globals).get(), &QL_STATE_VM(dict_main));
    EXPECT_EQ(QL_STATE_THREAD(dict_locals).get(), &QL_STATE_VM(dict_main));
}

TEST_F(ParseCompileExecute, SourceRunsUnderTheGivenDicts) {
    ql_obj_t globals = ql_obj_new_dict(1);
    ql_obj_t locals = ql_obj_new_dict(1);
    ql_obj_t exc = catch_exception([&] {
        // The second line reads a back through the locals dict, where the first line put it, so b
        // becomes 6 * 7 = 42.
        ql_parse_compile_execute(lexer_for("a = 6\nb = a * 7\n"), QL_PARSE_FILE_INPUT,
                                 ql_obj_to_ptr<ql_obj_dict_t>(globals), ql_obj_to_ptr<ql_obj_dict_t>(locals));
    });
    // b is looked up only after a clean run; otherwise the test stops here and shows the
    // exception's text.
    ASSERT_EQ(exc, QL_OBJ_NULL) << exception_text(exc);
    EXPECT_EQ(ql_obj_dict_get(locals, QL_OBJ_NEW_QSTR(q("b"))), small(42));
    EXPECT_EQ(ql_obj_dict_len(globals), 0u) << "module-level names go to the locals dict";
    // A normal return must put the caller's globals back as well, not only a raise.
    EXPECT_EQ(QL_STATE_THREAD(dict_globals).get(), &QL_STATE_VM(dict_main));
}

// The asyncio context (the event loop's globals that Task(coro, context)
// hands to the native module) never outlives the interpreter run that gave
// it: the next run, on a new heap, finds none.
#include <cstring>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "tests/core/core_fixture.h"

namespace {

class AsyncioContext : public CoreTest {
protected:
    // Runs Python source as a module; answers the exception or null.
    ql_obj_t run(const char *source) {
        return catch_exception([&] {
            ql_lexer_t *lex = ql_lexer_new_from_str_len(qstr_from_str("<test>"), source, strlen(source), 0);
            qstr name = lex->source_name;
            ql_parse_tree_t tree = ql_parse(lex, QL_PARSE_FILE_INPUT);
            ql_call_function_0(ql_compile(&tree, name, false));
        });
    }
};

TEST_F(AsyncioContext, AContextFromAnEarlierRunIsGone) {
    // Run 1 gives a context whose cur_task is a task, so a wait would park
    // there.
    ASSERT_EQ(run("import _asyncio\n"
                  "ctx = {}\n"
                  "ctx['cur_task'] = _asyncio.Task(None, ctx)\n"
                  "t = _asyncio.Task(None)\n"
                  "iter(t)\n"
                  "next(t)\n"),
              QL_OBJ_NULL);
    // A new interpreter on a new heap, as after a soft reboot.
    TearDown();
    SetUp();
    ql_obj_t exc = run("import _asyncio\n"
                       "t = _asyncio.Task(None)\n"
                       "iter(t)\n"
                       "next(t)\n");
    ASSERT_NE(exc, QL_OBJ_NULL) << "a wait found a context from the earlier run";
    EXPECT_EQ(exception_text(exc), "Traceback (most recent call last):\n"
                                   "  File \"<test>\", line 4, in <module>\n"
                                   "RuntimeError: no running event loop\n");
    exc = run("import _asyncio\n_asyncio.Task(None).cancel()\n");
    ASSERT_NE(exc, QL_OBJ_NULL) << "a cancel found a context from the earlier run";
    EXPECT_TRUE(ql_obj_exception_match(exc, &ql_type_RuntimeError));
}

} // namespace

// The prompt's continuation test and tab completion.
#include <cstring>
#include <string>

#include "py/objmodule.h"
#include "py/repl.h"
#include "tests/classes/classes_fixture.h"

namespace {

struct ContinueCase {
    const char *input;
    bool needs_more;
};

TEST(ReplContinue, TellsCompleteTextFromTextThatNeedsMore) {
    // Some rows differ by one detail. An indented block stays open until a newline ends its last
    // line, "iffy" must not be taken for the keyword "if", and the bracket in "f(')'" is inside a
    // string, so the call's own bracket is still open.
    static const ContinueCase cases[] = {
        {"", false},
        {"x = 1", false},
        {"if x:", true},
        {"if x:\n  y()", true},
        {"if x:\n  y()\n", false},
        {"iffy = 1", false},
        {"while True:", true},
        {"class A:", true},
        {"async def f():", true},
        {"@decorator", true},
        {"x = (1,", true},
        {"x = [1,\n2]", false},
        {"d = {", true},
        {"s = '''abc", true},
        {"s = '''abc'''", false},
        {"s = \"\"\"a\nb", true},
        {"s = \"it's\"", false},
        {"s = 'a(b'", false},
        {"s = 'a\\'(b'", false},
        {"x = 1 \\", true},
        {"f(')'", true},
        {"s = '''it's\"\"\"'''", false},
    };
    for (const ContinueCase &c : cases) {
        size_t len = strlen(c.input);
        EXPECT_EQ(ql_repl_continue_with_input(c.input, len), c.needs_more) << "input: " << c.input;
        // Text that arrives a byte at a time (as a dropped line does), asked
        // after every byte, ends with the same answer.
        ql_repl_scan_t scan;
        // The scan keeps its state from one feed to the next, so it is set up once per input and
        // not once per byte.
        ql_repl_scan_init(&scan);
        // After byte i the scan has seen i + 1 bytes, so it is compared with the one-shot test on
        // that same prefix, including prefixes that stop inside a quote or a keyword.
        for (size_t i = 0; i < len; i++) {
            ql_repl_scan_feed(&scan, c.input + i, 1);
            EXPECT_EQ(ql_repl_scan_continues(&scan), ql_repl_continue_with_input(c.input, i + 1))
                << "input: " << c.input << " after " << i + 1 << " bytes";
        }
        // This check also covers input without bytes, for which the loop above never runs.
        EXPECT_EQ(ql_repl_scan_continues(&scan), c.needs_more) << "input: " << c.input;
    }
}

class ReplComplete : public MainTest {
protected:

    // The completion of line: what it inserts, or the printed list.
    struct Result {
        // The number of bytes to insert, 0 when there is nothing to insert, or (size_t)-1 when a
        // list was printed instead.
        size_t n;
        std::string inserted;
        std::string printed;
    };
    Result complete(const char *line) {
        Result r;
        // The sink writes into r.printed, so r has to exist before the call.
        ql_print_t print = string_sink(&r.printed);
        const char *compl_str = nullptr;
        ql_obj_t exc = catch_exception([&] { r.n = ql_repl_autocomplete(line, strlen(line), &print, &compl_str); });
        EXPECT_EQ(exc, QL_OBJ_NULL) << exception_text(exc);
        // compl_str is read only for a real count. It may still be null for 0, and (size_t)-1
        // would be taken as a huge length.
        if (r.n != (size_t)-1 && r.n != 0) {
            r.inserted.assign(compl_str, r.n);
        }
        return r;
    }
};

TEST_F(ReplComplete, InsertsTheRestOfTheOnlyMatchingGlobal) {
    run("x_value = 1\n");
    Result r = complete("x_v");
    EXPECT_EQ(r.inserted, "alue");
    EXPECT_EQ(r.printed, "");
    // Already complete: nothing to insert.
    EXPECT_EQ(complete("x_value").n, 0u);
    // Built-in functions are not attributes of __main__.
    EXPECT_EQ(complete("prin").n, 0u);
}

TEST_F(ReplComplete, InsertsTheCommonPrefixOfSeveralCandidates) {
    run("alpha_one = 1\nalpha_two = 2\n");
    // alpha_one and alpha_two share "alpha_", and "al" is already typed, so "pha_" is left.
    EXPECT_EQ(complete("al").inserted, "pha_");
}

TEST_F(ReplComplete, ListsCandidatesInColumnsOfSixteen) {
    run("class Q:\n  def zz_first(self): pass\n  def zz_second(self): pass\n  zz_third = 3\nq = Q()\n");
    // Only the dotted name at the end of the line is completed; the "x = " before it plays no
    // part.
    Result r = complete("x = q.zz_");
    EXPECT_EQ(r.n, (size_t)-1);
    // Names are padded to 16 characters: zz_first has 8 and gets 8 spaces, zz_second has 9 and
    // gets 7. The last name gets no padding.
    EXPECT_EQ(r.printed, "\nzz_first        zz_second       zz_third\n");
}

TEST_F(ReplComplete, AnEmptyPrefixOffersNoPrivateNames) {
    run("class P:\n  _hidden = 1\n  shown = 2\n");
    // With _hidden left out, shown is the only candidate and is inserted whole.
    Result r = complete("P.");
    EXPECT_EQ(r.inserted, "shown");
}

TEST_F(ReplComplete, CompletesTheImportKeywordAndModuleNames) {
    EXPECT_EQ(complete("imp").inserted, "ort ");
    EXPECT_EQ(complete("import arr").inserted, "ay");
    // The keyword is offered only at the start of a line, not inside an expression.
    EXPECT_EQ(complete("x = imp").n, 0u);
}

TEST_F(ReplComplete, UnknownNamesAndRaisingLookupsCompleteNothing) {
    EXPECT_EQ(complete("nosuchname.x").n, 0u);
    // The ValueError raised by __getattr__ must not leave the completion: complete() itself checks
    // that no exception comes out.
    run("class R:\n  def __getattr__(self, name): raise ValueError(name)\nr = R()\n");
    Result r = complete("r.na");
    EXPECT_EQ(r.n, 0u);
    EXPECT_EQ(r.printed, "");
}

} // namespace

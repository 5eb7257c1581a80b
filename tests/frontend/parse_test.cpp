// The parser seen from its trees and its errors.
#include <gtest/gtest.h>

#include "tests/frontend/frontend_fixture.h"

// Pins down the parser's results as text. The tree and error tests hand tables of source and
// expected text to expect_each with a function that renders one source: eval_tree for expressions,
// parse_tree_text for whole modules, parse_error_text for input that must fail. In the expected
// trees "-" stands for an absent child and <...> for a bare token, so a change in which nodes the
// parser keeps shows up in these tables. The last two tests look at resources instead: how often
// the reader is closed, and what happens when nesting uses up the heap.
class ParseTest : public CoreTest {};

// Eval input ends in a line end, so the tree is always wrapped in it.
static std::string eval_tree(const std::string &src) {
    // Input that raises does not end the test here: parse_tree_text then returns text starting
    // with "raised: ", which fails the wrapper check below.
    std::string tree = parse_tree_text(src, QL_PARSE_EVAL_INPUT);
    const std::string head = "eval_input(", tail = ", eval_input_2())";
    // The size test comes first so that the subtractions cannot wrap. For source "a" the tree has
    // 29 characters, and taking off the 11 of head and the 17 of tail leaves the 1 of "a".
    if (tree.size() > head.size() + tail.size() && tree.compare(0, head.size(), head) == 0
        && tree.compare(tree.size() - tail.size(), tail.size(), tail) == 0) {
        return tree.substr(head.size(), tree.size() - head.size() - tail.size());
    }
    // The odd prefix matches no expected tree, so the comparison fails and prints the whole text.
    return "not an eval_input tree: " + tree;
}

TEST_F(ParseTest, ExpressionTrees) {
    // Parentheses around a plain expression leave no node, but the comma in "a," keeps a one-child
    // testlist, which is all that tells it from "a". A single trailer hangs directly under
    // atom_expr_normal, while several are gathered in atom_expr_trailers; code that walks the tree
    // has to expect both shapes.
    static const SourceCase cases[] = {
        {"a", "a"},
        {"a, b", "testlist(a, b)"},
        {"a,", "testlist(a)"},
        {"foo(1)", "atom_expr_normal(foo, trailer_paren(1))"},
        {"(x)", "x"},
        {"((((x))))", "x"},
        {"a.b[c](d, *e, f=g, **h)",
         "atom_expr_normal(a, atom_expr_trailers(trailer_period(b), trailer_bracket(c), "
         "trailer_paren(arglist(d, arglist_star(e), argument(f, g), arglist_dbl_star(h)))))"},
        {"a < b <= c not in d is not e",
         "comparison(a, <OP_LESS>, b, <OP_LESS_EQUAL>, c, comp_op_not_in(), d, comp_op_is(comp_op_is_not()), e)"},
        {"not x", "not_test_2(x)"},
        {"a if b else c", "test_if_expr(a, test_if_else(b, c))"},
        {"lambda x, *y: x", "lambdef(varargslist(x, varargslist_star(y)), x, -)"},
        {"[x for x in y if x]", "atom_bracket(testlist_comp(x, comp_for(x, y, comp_if(x, -), -)))"},
        {"(x for x in y)", "atom_paren(testlist_comp(x, comp_for(x, y, -, -)))"},
        {"{a: b, c: d}",
         "atom_brace(dictorsetmaker(dictorsetmaker_item(a, b), dictorsetmaker_list(dictorsetmaker_item(c, d))))"},
        {"{a, b}", "atom_brace(dictorsetmaker(a, dictorsetmaker_list(b)))"},
        {"x[1:2, ::3]",
         "atom_expr_normal(x, trailer_bracket(subscriptlist(subscript_2(1, subscript_3(2)), "
         "subscript_3(subscript_3c(3)))))"},
        {"(yield)", "yield_expr(-)"},
        {"(y := 1)", "namedexpr_test(y, 1)"},
    };
    expect_each(cases, eval_tree);
}

TEST_F(ParseTest, StatementTrees) {
    // A lone statement is the whole tree, with no file_input around it; three statements give
    // file_input_2. Absent optional parts keep their place as "-", as with the missing else
    // between the except and finally parts of the try case.
    static const SourceCase cases[] = {
        {"", "file_input(-)"},
        // A leading blank line leaves its line end as the whole tree.
        {"\n\n# only a comment\n", "<NEWLINE>"},
        {"x = 1", "expr_stmt(x, 1)"},
        {"x = y = 2", "expr_stmt(x, expr_stmt_assign_list(y, 2))"},
        {"x += 1", "expr_stmt(x, expr_stmt_augassign(<DEL_PLUS_EQUAL>, 1))"},
        {"x: int = 1", "expr_stmt(x, annassign(int, 1))"},
        {"a; b", "simple_stmt_2(expr_stmt(a, -), expr_stmt(b, -))"},
        // A constant alone is dropped from a module...
        {"'doc'\n42\nx", "file_input_2(pass_stmt(), pass_stmt(), expr_stmt(x, -))"},
        {"def f(a, b=1, *c, d: int, **e) -> r:\n    return a\n",
         "funcdef(f, typedargslist(a, typedargslist_name(b, -, 1), typedargslist_star(tfpdef(c, -)), "
         "typedargslist_name(d, int, -), typedargslist_dbl_star(e, -)), r, return_stmt(a), -)"},
        {"@d\nclass C(B):\n    pass\n", "decorated(decorator(d, -), classdef(C, B, pass_stmt(), -))"},
        {"if a:\n    b\nelif c:\n    d\nelse:\n    e\n",
         "if_stmt(a, expr_stmt(b, -), if_stmt_elif(c, expr_stmt(d, -)), expr_stmt(e, -))"},
        {"for i in r:\n    pass\nelse:\n    pass\n", "for_stmt(i, r, pass_stmt(), pass_stmt())"},
        {"try:\n    a\nexcept E as e:\n    b\nfinally:\n    c\n",
         "try_stmt(expr_stmt(a, -), try_stmt_except_and_more(try_stmt_except(try_stmt_as_name(E, e), "
         "expr_stmt(b, -)), -, try_stmt_finally(expr_stmt(c, -))))"},
        {"with a as b, c:\n    pass\n", "with_stmt(with_stmt_list(with_item(a, b), c), pass_stmt())"},
        {"from ..a.b import (c as d, e)", "import_from(import_from_2b(one_or_more_period_or_ellipsis(<DEL_PERIOD>, <DEL_PERIOD>), dotted_name(a, b)), import_as_names(import_as_name(c, d), import_as_name(e, -)))"},
        {"import a.b as c, d", "import_name(dotted_as_names(dotted_as_name(dotted_name(a, b), c), d))"},
        {"global a, b", "global_stmt(name_list(a, b))"},
        {"async def f():\n    await g()\n",
         "async_stmt(funcdef(f, -, -, expr_stmt(atom_expr_await(g, trailer_paren(-)), -), -))"},
        {"del a, b[0]", "del_stmt(exprlist(a, atom_expr_normal(b, trailer_bracket(0))))"},
        {"raise E from x", "raise_stmt(raise_stmt_arg(E, x))"},
        {"assert x, 'm'", "assert_stmt(x, 'm')"},
    };
    expect_each(cases, [](const std::string &src) { return parse_tree_text(src, QL_PARSE_FILE_INPUT); });
}

TEST_F(ParseTest, ReplLineKeepsAConstantStatementSoItsValueIsPrinted) {
    // In a module the same "42" becomes pass_stmt(); only the input kind differs.
    EXPECT_EQ(parse_tree_text("42\n", QL_PARSE_SINGLE_INPUT), "expr_stmt(42, -)");
    EXPECT_EQ(parse_tree_text("'doc'\n", QL_PARSE_SINGLE_INPUT), "expr_stmt('doc', -)");
    // The blank line after the body ends the compound statement.
    EXPECT_EQ(parse_tree_text("if x:\n  y\n\n", QL_PARSE_SINGLE_INPUT), "if_stmt(x, expr_stmt(y, -), -, -)");
    EXPECT_EQ(parse_tree_text("\n", QL_PARSE_SINGLE_INPUT), "<NEWLINE>");
}

// The # operator turns the argument into text without expanding it, so pass a plain number. The
// result joins with the literal that follows: TB(2) "SyntaxError: ..." is one string.
#define TB(line) "Traceback (most recent call last):\n  File \"<test>\", line " #line "\n"

TEST_F(ParseTest, SyntaxErrorsNameTheOffendingLine) {
    static const SourceCase cases[] = {
        {"x = (", TB(2) "SyntaxError: invalid syntax\n"},
        {"x = 1\ny = (1,\n  2\n", TB(4) "SyntaxError: invalid syntax\n"},
        {"  x = 1\n", TB(1) "IndentationError: unexpected indent\n"},
        {"if a:\n    b\n      c\n", TB(3) "IndentationError: unexpected indent\n"},
        // The line end before the bad line carries the dedent.
        {"if a:\n    b\n  c\n", TB(2) "IndentationError: unindent doesn't match any outer indentation level\n"},
        {"if a:\nb\n", TB(2) "SyntaxError: invalid syntax\n"},
        {"x = f'{}'\n", TB(1) "SyntaxError: malformed f-string\n"},
        {"x = 1\ny = 'abc\n", TB(2) "SyntaxError: invalid syntax\n"},
        {"a $ b\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"else:\n    pass\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"x = 1 +\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"def f(:\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"a b\n", TB(1) "SyntaxError: invalid syntax\n"},
        {"x = 1\n\n\ny = 2abc\n", TB(4) "SyntaxError: invalid syntax for integer with base 10: 'abc'\n"},
        {"x = 09\n", TB(1) "SyntaxError: invalid syntax for integer with base 0: '9'\n"},
        {"x = 1.5e\n", TB(1) "SyntaxError: invalid syntax for number\n"},
        {"x = 1.2.3\n", TB(1) "SyntaxError: invalid syntax for number\n"},
        {"X = const(y)\n", TB(1) "SyntaxError: const() argument isn't a constant\n"},
        {"X = const()\n", TB(1) "SyntaxError: const() argument isn't a constant\n"},
    };
    expect_each(cases, [](const std::string &src) { return parse_error_text(src, QL_PARSE_FILE_INPUT); });

    // Eval input takes exactly one expression. Empty text, a valid module above, is an error here,
    // as are an assignment and a second expression.
    static const SourceCase eval_cases[] = {
        {"", TB(1) "SyntaxError: invalid syntax\n"},
        {"x = 1", TB(1) "SyntaxError: invalid syntax\n"},
        {"1 2", TB(1) "SyntaxError: invalid syntax\n"},
    };
    expect_each(eval_cases, [](const std::string &src) { return parse_error_text(src, QL_PARSE_EVAL_INPUT); });
}

// A reader over a string that counts how often it is closed.
struct counting_reader_t {
    // Stops at end and stays there, so reading past the end keeps giving QL_READER_EOF.
    const char *cur;
    const char *end;
    // Points to the test's own counter, which starts at zero for each source.
    int *closes;
};

static ql_uint_t counting_readbyte(void *data) {
    counting_reader_t *r = static_cast<counting_reader_t *>(data);
    // Without the cast, a byte of 0x80 or more would sign-extend to a huge value where char is
    // signed.
    return r->cur < r->end ? (uint8_t)*r->cur++ : QL_READER_EOF;
}

static void counting_close(void *data) {
    // Nothing is released here, so a second close shows up as a count of 2 and not as a crash.
    ++*static_cast<counting_reader_t *>(data)->closes;
}

TEST_F(ParseTest, ReaderIsClosedOnceWhateverTheOutcome) {
    static const char *const sources[] = {
        "x = 1\n",       // parses
        "x = (\n",       // syntax error
        "x = 1abc\n",    // number error
        "x = '\\N{A}'",  // NotImplementedError while reading the first token
        "x = 1\ny = '\\N{A}'", // ... and later
        "X = const(y)\n", // const error
    };
    for (const char *src : sources) {
        // Counter and state live outside the lambda, so they are still valid after a raise has
        // left it midway.
        int closes = 0;
        counting_reader_t state = {src, src + strlen(src), &closes};
        ql_obj_t exc = catch_exception([&] {
            ql_reader_t reader = {&state, counting_readbyte, counting_close};
            // The lexer is made inside the lambda so that a raise while it is being set up is
            // caught too. The test never frees it: closing the reader is left to the lexer and the
            // parser on every path.
            ql_parse_tree_t tree = ql_parse(ql_lexer_new(qstr_from_str("<test>"), reader), QL_PARSE_FILE_INPUT);
            // Reached only when the parse succeeds; after a raise there is no returned tree to
            // clear.
            ql_parse_tree_clear(&tree);
        });
        EXPECT_EQ(closes, 1) << "source: " << src << (exc ? " (raised)" : "");
    }
}

// Deep nesting costs heap, never machine stack: it parses while the heap
// lasts and ends in MemoryError when it does not.
TEST_F(ParseTest, DeepNestingParsesOrRaisesMemoryError) {
    EXPECT_EQ(eval_tree(std::string(500, '(') + "x" + std::string(500, ')')), "x");
    // Unlike parentheses, each bracket keeps its node. Three times the 13 characters of
    // "atom_bracket(" make the 39 compared.
    EXPECT_EQ(eval_tree(std::string(2000, '[') + std::string(2000, ']')).substr(0, 39),
              "atom_bracket(atom_bracket(atom_bracket(");

    std::string deep = std::string(100000, '(') + "x" + std::string(100000, ')');
    // Only the exception's name is checked, 20 characters with the prefix; the message after it
    // may vary.
    EXPECT_EQ(parse_tree_text(deep, QL_PARSE_EVAL_INPUT).substr(0, 20), "raised: MemoryError:");
}

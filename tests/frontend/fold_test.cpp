// Constant folding seen from the tree the compiler receives: what becomes one
// constant and what is left to run time.
#include <gtest/gtest.h>

#include "tests/frontend/frontend_fixture.h"

// Checks which expressions the parser has already computed by the time its tree is complete. Most
// tests run a table of rows through folded(), which parses «x = ...» and cuts the right-hand side
// out of the tree's text. In that text a bare number is a small-int leaf, braces hold a constant
// object, and a rule name with children is an operation left for run time. The const() test
// compares whole module trees instead, because a declaration and its use take two statements.
class FoldTest : public CoreTest {};

// The statement tree of a one-line module «x = <expression>»: the folded
// value or what remains of the expression.
static std::string folded(const std::string &expr) {
    // A module of one statement comes back as that statement itself; from two on, the tree is
    // wrapped in file_input_2(...) and the head below no longer matches.
    std::string tree = parse_tree_text("x = " + expr + "\n", QL_PARSE_FILE_INPUT);
    const std::string head = "expr_stmt(x, ";
    // The size test comes first so that back() and the length subtraction are valid even for an
    // empty text. For "expr_stmt(x, 7)" the head is 13 of 15 characters, so substr(13, 1) gives
    // "7".
    if (tree.size() > head.size() && tree.compare(0, head.size(), head) == 0 && tree.back() == ')') {
        return tree.substr(head.size(), tree.size() - head.size() - 1);
    }
    // Text that matches no expected value, so the row fails and shows the whole tree, or the
    // "raised: ..." text of an exception.
    return "unexpected tree: " + tree;
}

// Constant parts fold even when the whole cannot: in x + 2 * 3 the product becomes 6 and the
// addition stays.
TEST_F(FoldTest, ArithmeticOnNumberConstants) {
    // Division and remainder round towards minus infinity, so -7 // 2 is -4 and 7 % -3 is -2.
    // Precedence gives 3 & 6 = 2, 1 ^ 2 = 3 and 16 | 3 = 19. A big intermediate does not force a
    // big result: 2 ** 100 - 2 ** 100 + 1 ends as the plain leaf 1, whereas 0x7fffffff + 1 needs
    // an object.
    static const SourceCase cases[] = {
        {"1 + 2 * 3", "7"},
        {"1 + x", "arith_expr(1, <OP_PLUS>, x)"},
        {"2 * 3 + x", "arith_expr(6, <OP_PLUS>, x)"},
        {"x + 2 * 3", "arith_expr(x, <OP_PLUS>, 6)"},
        {"7 // 2", "3"},
        {"-7 // 2", "-4"},
        {"7 % -3", "-2"},
        {"7 / 2", "{3.5}"},
        {"-1.5", "{-1.5}"},
        {"~5", "-6"},
        {"+5", "5"},
        {"1 << 4 | 1 ^ 3 & 6", "19"},
        {"2 ** 3 ** 2", "512"},
        {"2 ** -1", "{0.5}"},
        {"(1 + 2) * 3", "9"},
        {"1 << 100", "{1267650600228229401496703205376}"},
        {"2 ** 100 - 2 ** 100 + 1", "1"},
        {"0x7fffffff + 1", "{2147483648}"},
        {"1_000_000_000_000", "{1000000000000}"},
        {"1.5 * 2", "{3.0}"},
    };
    expect_each(cases, folded);
}

// Operands still fold where the operation does not: in 1 << -1 the right side is already the leaf
// -1. Leaving the operation in the tree means its error is raised when the line runs, not when the
// module is parsed.
TEST_F(FoldTest, WhatWouldRaiseOrIsNotANumberIsLeftToRunTime) {
    static const SourceCase cases[] = {
        {"1 / 0", "term(1, <OP_SLASH>, 0)"},
        {"1 % 0", "term(1, <OP_PERCENT>, 0)"},
        {"1 << -1", "shift_expr(1, <OP_DBL_LESS>, -1)"},
        {"~1.5", "factor_2(<OP_TILDE>, {1.5})"},
        {"1j * 1j", "term({1j}, <OP_STAR>, {1j})"},
        {"2 @ 3", "term(2, <OP_AT>, 3)"},
        {"'a' + 'b'", "arith_expr('a', <OP_PLUS>, 'b')"},
        {"-'a'", "factor_2(<OP_MINUS>, 'a')"},
        {"1 < 2", "comparison(1, <OP_LESS>, 2)"},
        {"[1] * 2", "term(atom_bracket(1), <OP_STAR>, 2)"},
    };
    expect_each(cases, folded);
}

// A result too large to compute at once is not computed while parsing: the
// line may never run, and if it does, only it pays.
TEST_F(FoldTest, HugeResultsAreLeftToRunTime) {
    // What counts is the size of the result, not of the operands: 1, -1 and 0 stay small under any
    // such exponent or shift, so those rows fold. Floats have a fixed size and fold too; 2.0 **
    // 1000 is about 1e301, which a double could hold, so the inf row relies on a narrower float
    // type.
    static const SourceCase cases[] = {
        {"2 ** 10**9", "power(2, 1000000000)"},
        {"1 << 10**9", "shift_expr(1, <OP_DBL_LESS>, 1000000000)"},
        {"7 ** (1 << 100)", "power(7, {1267650600228229401496703205376})"},
        {"1 ** 10**9", "1"},
        {"(-1) ** (1 << 100)", "1"},
        {"0 << 10**9", "0"},
        {"2.0 ** 1000", "{inf}"},
    };
    expect_each(cases, folded);
    // Each factor folds (4001 bits); their product does not.
    std::string product = folded("(1 << 4000) * (1 << 4000)");
    // The factors print as decimals of over 1200 digits, so only the start and the joint between
    // them are checked, and messages are cut to 80 characters.
    EXPECT_EQ(product.substr(0, 6), "term({") << product.substr(0, 80);
    // This joint appears only if both operands are constant objects with the multiplication still
    // between them.
    EXPECT_NE(product.find("}, <OP_STAR>, {"), std::string::npos) << product.substr(0, 80);
}

// The result is an operand, not a bool, so 0 or '' gives ''. A constant that cannot decide is
// dropped unless it comes last; one that decides ends the chain. In 1 and x and 0 and y, the 1
// goes, the 0 cuts off y, and x stays because it must still be evaluated.
TEST_F(FoldTest, LogicalOperatorsWithConstantOperands) {
    static const SourceCase cases[] = {
        {"True or x", "<KW_TRUE>"},
        {"x or False or y", "or_test(x, y)"},
        {"False or x", "x"},
        {"x or 1 or y", "or_test(x, 1)"},
        {"False and x", "<KW_FALSE>"},
        {"1 and x and 0 and y", "and_test(x, 0)"},
        {"None and x", "<KW_NONE>"},
        {"not None", "<KW_TRUE>"},
        {"not 'a'", "<KW_FALSE>"},
        {"not ()", "<KW_TRUE>"},
        {"not x", "not_test_2(x)"},
        {"0 or ''", "''"},
    };
    expect_each(cases, folded);
}

// Elements fold first, then the tuple, and a single non-constant element keeps the whole tuple as
// it was. Lists are mutable and need a fresh object at each evaluation, so they are not folded.
TEST_F(FoldTest, ConstantTuples) {
    static const SourceCase cases[] = {
        {"(1, 2, 3)", "{(1, 2, 3)}"},
        {"(1,)", "{(1,)}"},
        {"1, 2", "{(1, 2)}"},
        {"((1, 2), 3)", "{((1, 2), 3)}"},
        {"(None, True, ..., 'a', b'b', 1.5)", "{(None, True, Ellipsis, 'a', b'b', 1.5)}"},
        {"()", "atom_paren(-)"},
        {"(1, x)", "atom_paren(testlist_comp(1, x))"},
        {"(1, 2, x)", "atom_paren(testlist_comp(1, 2, x))"},
        {"[1, 2]", "atom_bracket(testlist_comp(1, 2))"},
        {"[1, 2, 3]", "atom_bracket(testlist_comp(1, 2, 3))"},
        {"a[1, 2]", "atom_expr_normal(a, trailer_bracket({(1, 2)}))"},
        {"(1 + 1, 2 * 2)", "{(2, 4)}"},
    };
    expect_each(cases, folded);
}

// Bytes are objects even at three bytes long, while '__qualname__' stays a leaf at 12 because its
// text is already interned.
TEST_F(FoldTest, StringsAndBytes) {
    static const SourceCase cases[] = {
        // Up to 10 bytes a literal is interned; longer ones are objects
        // unless their text is interned already.
        {"'0123456789'", "'0123456789'"},
        {"'0123456789a'", "{'0123456789a'}"},
        {"'__qualname__'", "'__qualname__'"},
        {"b'abc'", "{b'abc'}"},
        {"'a' 'b' 'c'", "'abc'"},
    };
    expect_each(cases, folded);
}

TEST_F(FoldTest, ConstDeclarationsAreSubstituted) {
    EXPECT_EQ(parse_tree_text("FOO = const(10)\nx = FOO + 1\n", QL_PARSE_FILE_INPUT),
              "file_input_2(expr_stmt(FOO, 10), expr_stmt(x, 11))");
    // A leading underscore keeps the name out of the module.
    EXPECT_EQ(parse_tree_text("_FOO = const(10)\nx = _FOO\n", QL_PARSE_FILE_INPUT),
              "file_input_2(pass_stmt(), expr_stmt(x, 10))");
    // The annotation remains in the tree; only the const() call around the value disappears.
    EXPECT_EQ(parse_tree_text("FOO: int = const(3)\nx = FOO\n", QL_PARSE_FILE_INPUT),
              "file_input_2(expr_stmt(FOO, annassign(int, 3)), expr_stmt(x, 3))");
    EXPECT_EQ(parse_tree_text("S = const('long string here')\nx = S\n", QL_PARSE_FILE_INPUT),
              "file_input_2(expr_stmt(S, {'long string here'}), expr_stmt(x, {'long string here'}))");
    EXPECT_EQ(parse_tree_text("T = const((1, 2))\nx = T\n", QL_PARSE_FILE_INPUT),
              "file_input_2(expr_stmt(T, {(1, 2)}), expr_stmt(x, {(1, 2)}))");
    // The argument is folded before it is recorded, so later uses receive the finished number.
    EXPECT_EQ(parse_tree_text("B = const(1 << 100)\nx = B\n", QL_PARSE_FILE_INPUT),
              "file_input_2(expr_stmt(B, {1267650600228229401496703205376}), "
              "expr_stmt(x, {1267650600228229401496703205376}))");
    // Names are replaced only where they are read as values.
    EXPECT_EQ(parse_tree_text("A = const(1)\ndef f(A): return x.A\n", QL_PARSE_FILE_INPUT),
              "file_input_2(expr_stmt(A, 1), funcdef(f, A, -, return_stmt(atom_expr_normal(x, trailer_period(A))), -))");
    // Not a const() call, or augmented: nothing special.
    EXPECT_EQ(parse_tree_text("A = f(1)\nA += const(1)\n", QL_PARSE_FILE_INPUT),
              "file_input_2(expr_stmt(A, atom_expr_normal(f, trailer_paren(1))), "
              "expr_stmt(A, expr_stmt_augassign(<DEL_PLUS_EQUAL>, atom_expr_normal(const, trailer_paren(1)))))");
}

TEST_F(FoldTest, ErrnoNamesFoldToTheirNumbers) {
    EXPECT_EQ(folded("errno.ENOENT"), "2");
    // Substitution happens before arithmetic folding: EINVAL becomes 22, then 22 + 1 becomes 23.
    EXPECT_EQ(folded("errno.EINVAL + 1"), "23");
    EXPECT_EQ(folded("errno.foo"), "atom_expr_normal(errno, trailer_period(foo))");
    // A further trailer after the errno name prevents the replacement, even though ENOENT alone
    // would fold.
    EXPECT_EQ(folded("errno.ENOENT.x"), "atom_expr_normal(errno, atom_expr_trailers(trailer_period(ENOENT), trailer_period(x)))");
    EXPECT_EQ(folded("os.ENOENT"), "atom_expr_normal(os, trailer_period(ENOENT))");
}

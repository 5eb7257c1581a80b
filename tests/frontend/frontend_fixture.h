// Helpers for the front-end tests: source text to tokens, parse trees and
// the errors a user sees.
#pragma once
#include <string>
#include <vector>

#include "py/lexer.h"
#include "py/parse.h"
#include "tests/core/core_fixture.h"

// The token kind's name as the lexer's enumeration spells it, without the
// QL_TOKEN_ prefix.
const char *token_name(ql_token_kind_t kind);

// One row of a table test: a source text and what it must give.
struct SourceCase {
    const char *src;
    const char *expected;
};

// Checks `what(row.src) == row.expected` for every row, naming the source of
// each row that fails.
template <class F, size_t N>
void expect_each(const SourceCase (&rows)[N], F what) {
    for (const SourceCase &row : rows) {
        EXPECT_EQ(what(row.src), row.expected) << "source: " << row.src;
    }
}

// A lexer over a copy of `src` (on the collected heap) named "<test>".
ql_lexer_t *lexer_over(const std::string &src);

// Every token of `src` up to and including END, one string each: the kind's
// name, followed by the token text in parentheses for names, numbers,
// strings and bytes (backslashes doubled, other non-printable bytes as
// \xNN).
std::vector<std::string> lex_all(const std::string &src);
std::string lex_joined(const std::string &src);

// The parse tree of `src` as text: rule(child, ...), names bare, string
// leaves quoted, small ints as numbers, tokens as <KIND>, constant objects
// as their repr in braces, null as "-".
std::string parse_tree_text(const std::string &src, ql_parse_input_kind_t kind);

// What a user sees of the exception `src` raises when lexed and parsed
// (traceback and message), or "" when it parses.
std::string parse_error_text(const std::string &src, ql_parse_input_kind_t kind);

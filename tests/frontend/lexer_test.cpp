// The lexer seen from its tokens: what the parser receives for tricky input.
#include <gtest/gtest.h>

#include "tests/frontend/frontend_fixture.h"

// Feeds short, awkward sources to the lexer and compares the complete token stream, usually as one
// line from lex_joined() that runs through END, so an extra or missing token fails the row too.
// The position test steps the lexer by hand because columns are not part of that text. Token text
// in the expected strings has passed through escaped(), and C++ quoting comes on top: one
// backslash in a token is two in the output and four in this source.
class LexerTest : public CoreTest {};

// Both \r\n and a lone \r count as one line end, and a missing final one is supplied, except for
// an empty source, which yields END alone. Blank lines and comment lines add no NEWLINE of their
// own, and a backslash before the line end joins two lines.
TEST_F(LexerTest, LineEndsAreNormalisedAndTextEndsWithNewline) {
    static const SourceCase cases[] = {
        {"a\r\nb\rc", "NAME(a) NEWLINE NAME(b) NEWLINE NAME(c) NEWLINE END"},
        {"x", "NAME(x) NEWLINE END"},
        {"", "END"},
        {"x \\\n + 1", "NAME(x) OP_PLUS INTEGER(1) NEWLINE END"},
        {"x = (1,\n 2)\n", "NAME(x) DEL_EQUAL DEL_PAREN_OPEN INTEGER(1) DEL_COMMA INTEGER(2) DEL_PAREN_CLOSE NEWLINE END"},
        {"a # comment\n\n   # indented comment\nb", "NAME(a) NEWLINE NAME(b) NEWLINE END"},
    };
    expect_each(cases, lex_joined);
    // A zero byte reads as 0x01, which starts no token.
    EXPECT_EQ(lex_joined(std::string("a\0b", 3)), "NAME(a) INVALID NAME(b) NEWLINE END");
}

// Going from four spaces back to none closes two blocks and gives two DEDENTs; blocks still open
// at the end of the text are closed before END.
TEST_F(LexerTest, IndentationTokens) {
    // In the first row the INDENT takes the place of the name, so no NAME(x) follows it. In the
    // mismatch row, column 2 lies between the open levels 0 and 4, so the error token comes ahead
    // of the DEDENT.
    static const SourceCase cases[] = {
        // A first line that does not start in column 1 is an unexpected indent.
        {" x = 1", "INDENT DEL_EQUAL INTEGER(1) NEWLINE END"},
        // A first line of spaces only is just a line end.
        {"   \nx", "NEWLINE NAME(x) NEWLINE END"},
        {"if a:\n  if b:\n    c\nd",
         "KW_IF NAME(a) DEL_COLON NEWLINE INDENT KW_IF NAME(b) DEL_COLON NEWLINE INDENT NAME(c) NEWLINE DEDENT "
         "DEDENT NAME(d) NEWLINE END"},
        // A tab moves to the next multiple of 8, so one tab equals 8 spaces.
        {"if a:\n\tb\n        c\n", "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) NEWLINE NAME(c) NEWLINE DEDENT END"},
        {"if a:\n    b\n  c\n", "KW_IF NAME(a) DEL_COLON NEWLINE INDENT NAME(b) DEDENT_MISMATCH DEDENT NAME(c) NEWLINE END"},
        // Inside brackets, line ends and indentation mean nothing.
        {"f(a,\n        b)\nc", "NAME(f) DEL_PAREN_OPEN NAME(a) DEL_COMMA NAME(b) DEL_PAREN_CLOSE NEWLINE NAME(c) NEWLINE END"},
    };
    expect_each(cases, lex_joined);
}

TEST_F(LexerTest, TokenPositionsCountTabsToMultiplesOfEight) {
    ql_lexer_t *lex = lexer_over("a\n\tb =\tc");
    ql_lexer_to_next(lex); // NEWLINE
    ql_lexer_to_next(lex); // INDENT
    ql_lexer_to_next(lex);
    EXPECT_EQ(lex->tok_kind, QL_TOKEN_NAME);
    EXPECT_EQ(lex->tok_line, 2u);
    EXPECT_EQ(lex->tok_column, 9u);
    ql_lexer_to_next(lex);
    EXPECT_EQ(lex->tok_column, 11u) << "the '=' after 'b '";
    ql_lexer_to_next(lex);
    EXPECT_EQ(lex->tok_column, 17u) << "a tab at column 12 moves to column 17";
    ql_lexer_free(lex);

    // Seven letters fill columns 1 to 7, so this tab is just one column wide: the edge case next
    // to the full-width tab above.
    lex = lexer_over("abcdefg\tx");
    ql_lexer_to_next(lex);
    EXPECT_EQ(lex->tok_column, 9u) << "a tab at column 8 moves to column 9";
    ql_lexer_free(lex);
}

// The lexer decides only between integer and the other number kinds and does not check digits. An
// e makes a decimal number a float, but after 0x it is just a digit, so 0x1e5 stays an integer.
TEST_F(LexerTest, NumberTokensKeepTheirTextForTheParser) {
    // A sign belongs to the number only directly after the exponent letter, as in 1e-5. That
    // letter is stored in lower case, while the E in 0X1E5 and the J in 1.5J keep theirs. Two dots
    // are two periods, since only three in a row form an ellipsis.
    static const SourceCase cases[] = {
        {"1_000", "INTEGER(1_000) NEWLINE END"},
        {"1__e_5", "FLOAT_OR_IMAG(1__e_5) NEWLINE END"},
        {"1E5", "FLOAT_OR_IMAG(1e5) NEWLINE END"},
        {"1e-5 2E+3", "FLOAT_OR_IMAG(1e-5) FLOAT_OR_IMAG(2e+3) NEWLINE END"},
        {"0x1e5", "INTEGER(0x1e5) NEWLINE END"},
        {"0X1E5", "INTEGER(0X1E5) NEWLINE END"},
        {"0b1j", "FLOAT_OR_IMAG(0b1j) NEWLINE END"},
        {"1j 1.5J", "FLOAT_OR_IMAG(1j) FLOAT_OR_IMAG(1.5J) NEWLINE END"},
        {".5", "FLOAT_OR_IMAG(.5) NEWLINE END"},
        {"...", "ELLIPSIS NEWLINE END"},
        {"..", "DEL_PERIOD DEL_PERIOD NEWLINE END"},
        {"x.y", "NAME(x) DEL_PERIOD NAME(y) NEWLINE END"},
        // Letters run on into the text; the parser rejects it.
        {"12abc", "INTEGER(12abc) NEWLINE END"},
        {"1.2.3", "FLOAT_OR_IMAG(1.2.3) NEWLINE END"},
    };
    expect_each(cases, lex_joined);
}

// The longest operator wins, whatever follows it: in b**-c the lexer takes ** and then a separate
// minus, because no operator is spelled **-. A "!" is valid only as part of "!=", and a backslash
// only before a line end; otherwise each gives one INVALID and the next token is read normally.
TEST_F(LexerTest, OperatorsAndDelimiters) {
    static const SourceCase cases[] = {
        {"( ) [ ] { } , ; ~ : :=",
         "DEL_PAREN_OPEN DEL_PAREN_CLOSE DEL_BRACKET_OPEN DEL_BRACKET_CLOSE DEL_BRACE_OPEN DEL_BRACE_CLOSE "
         "DEL_COMMA DEL_SEMICOLON OP_TILDE DEL_COLON OP_ASSIGN NEWLINE END"},
        {"< <= << <<= > >= >> >>=",
         "OP_LESS OP_LESS_EQUAL OP_DBL_LESS DEL_DBL_LESS_EQUAL OP_MORE OP_MORE_EQUAL OP_DBL_MORE "
         "DEL_DBL_MORE_EQUAL NEWLINE END"},
        {"* *= ** **= + += - -= ->",
         "OP_STAR DEL_STAR_EQUAL OP_DBL_STAR DEL_DBL_STAR_EQUAL OP_PLUS DEL_PLUS_EQUAL OP_MINUS DEL_MINUS_EQUAL "
         "DEL_MINUS_MORE NEWLINE END"},
        {"& &= | |= / /= // //= % %= ^ ^= @ @= = == !=",
         "OP_AMPERSAND DEL_AMPERSAND_EQUAL OP_PIPE DEL_PIPE_EQUAL OP_SLASH DEL_SLASH_EQUAL OP_DBL_SLASH "
         "DEL_DBL_SLASH_EQUAL OP_PERCENT DEL_PERCENT_EQUAL OP_CARET DEL_CARET_EQUAL OP_AT DEL_AT_EQUAL DEL_EQUAL "
         "OP_DBL_EQUAL OP_NOT_EQUAL NEWLINE END"},
        // Longest match without spaces.
        {"a<<=b**-c", "NAME(a) DEL_DBL_LESS_EQUAL NAME(b) OP_DBL_STAR OP_MINUS NAME(c) NEWLINE END"},
        {"a->b//=c", "NAME(a) DEL_MINUS_MORE NAME(b) DEL_DBL_SLASH_EQUAL NAME(c) NEWLINE END"},
        // Characters that start no token; reading goes on after them.
        {"a ! b", "NAME(a) INVALID NAME(b) NEWLINE END"},
        {"a $ ?", "NAME(a) INVALID INVALID NEWLINE END"},
        {"a \\ b", "NAME(a) INVALID NAME(b) NEWLINE END"},
    };
    expect_each(cases, lex_joined);
}

// Words are compared whole and by exact case, so iff and if_ remain names. The names r and b are
// also string prefixes, but only when a quote follows. __debug__ arrives as a plain true or false
// constant, and the two UTF-8 bytes of é count as letters of a name.
TEST_F(LexerTest, KeywordsAndNames) {
    static const SourceCase cases[] = {
        {"False None True and as assert async await break class continue def del elif else except",
         "KW_FALSE KW_NONE KW_TRUE KW_AND KW_AS KW_ASSERT KW_ASYNC KW_AWAIT KW_BREAK KW_CLASS KW_CONTINUE KW_DEF "
         "KW_DEL KW_ELIF KW_ELSE KW_EXCEPT NEWLINE END"},
        {"finally for from global if import in is lambda nonlocal not or pass raise return try while with yield",
         "KW_FINALLY KW_FOR KW_FROM KW_GLOBAL KW_IF KW_IMPORT KW_IN KW_IS KW_LAMBDA KW_NONLOCAL KW_NOT KW_OR "
         "KW_PASS KW_RAISE KW_RETURN KW_TRY KW_WHILE KW_WITH KW_YIELD NEWLINE END"},
        // Near misses stay names; keywords are case-sensitive.
        {"none true iff _if if_ r b", "NAME(none) NAME(true) NAME(iff) NAME(_if) NAME(if_) NAME(r) NAME(b) NEWLINE END"},
        {"__debug__", "KW_TRUE NEWLINE END"},
        {"caf\xc3\xa9 = 1", "NAME(caf\\xc3\\xa9) DEL_EQUAL INTEGER(1) NEWLINE END"},
    };
    expect_each(cases, lex_joined);
}

TEST_F(LexerTest, DebugIsFalseWhenOptimising) {
    // The lexer consults this VM-wide setting while reading the word, so it has to be set before
    // lexing starts.
    QL_STATE_VM(ql_optimise_value) = 1;
    EXPECT_EQ(lex_joined("__debug__"), "KW_FALSE NEWLINE END");
    // Reset so that later tests again see __debug__ as true. EXPECT_EQ does not leave the test on
    // failure, so this line is reached even then.
    QL_STATE_VM(ql_optimise_value) = 0;
}

// Neighbouring literals merge into one token across comments and joined lines, but text and bytes
// never merge with each other. Raw strings keep the backslash, even the one that stops a quote
// from ending the literal. BR in capitals is no prefix here and is read as a name in front of an
// ordinary string.
TEST_F(LexerTest, StringLiterals) {
    static const SourceCase cases[] = {
        {"'a' 'b'", "STRING(ab) NEWLINE END"},
        {"('a'\n  # comment\n 'b')", "DEL_PAREN_OPEN STRING(ab) DEL_PAREN_CLOSE NEWLINE END"},
        {"'a' \\\n 'b'", "STRING(ab) NEWLINE END"},
        {"'a' b'b'", "STRING(a) BYTES(b) NEWLINE END"},
        {"b'a' 'b'", "BYTES(a) STRING(b) NEWLINE END"},
        {"'''a\n'b''' \"\"\"\"\"\"", "STRING(a\\x0a'b) NEWLINE END"},
        {"'' \"\"", "STRING() NEWLINE END"},
        {"u'x' rb'\\n' BR'x'", "STRING(x) BYTES(\\\\n) NAME(BR) STRING(x) NEWLINE END"},
        {"r'\\''", "STRING(\\\\') NEWLINE END"},
        {"'\\a\\b\\f\\n\\r\\t\\v\\\\\\'\\\"'", "STRING(\\x07\\x08\\x0c\\x0a\\x0d\\x09\\x0b\\\\'\") NEWLINE END"},
        {"'\\101\\x41\\u0041\\U00000041\\q'", "STRING(AAAA\\\\q) NEWLINE END"},
        {"'\\u00e9' '\\777'", "STRING(\\xc3\\xa9\\xc7\\xbf) NEWLINE END"},
        {"'a\\\nb'", "STRING(ab) NEWLINE END"},
        {"b'\\u00e9\\xff\\0'", "BYTES(\\\\u00e9\\xff\\x00) NEWLINE END"},
        {"'\xc3\xa9'", "STRING(\\xc3\\xa9) NEWLINE END"},
    };
    expect_each(cases, lex_joined);
}

// A single-quoted literal gives up at the line end and lexing resumes on the next line, while a
// triple-quoted one swallows everything up to END. Errors inside a properly closed literal give
// INVALID instead, and the token after it is read as usual.
TEST_F(LexerTest, BadStringLiteralsBecomeErrorTokens) {
    // U+110000 is one past the last code point, 10FFFF. Octal 777 is 511, too large for a byte,
    // although the same escape is accepted in text.
    static const SourceCase cases[] = {
        {"'abc\nx", "LONELY_STRING_OPEN NEWLINE NAME(x) NEWLINE END"},
        {"'''abc", "LONELY_STRING_OPEN END"},
        // The closing quote is taken as the offending non-hex character.
        {"'\\x4'\n", "LONELY_STRING_OPEN NEWLINE END"},
        {"'\\x4g' x", "INVALID NAME(x) NEWLINE END"},
        {"'\\U00110000'", "INVALID NEWLINE END"},
        {"b'\\777'", "INVALID NEWLINE END"},
        // An error piece ends the concatenation.
        {"'\\xg' 'a'", "INVALID STRING(a) NEWLINE END"},
    };
    expect_each(cases, lex_joined);
}

// Unlike the malformed escapes above, this one raises from the lexer itself instead of yielding an
// error token.
TEST_F(LexerTest, NamedUnicodeEscapeRaisesNotImplementedError) {
    ql_obj_t exc = catch_exception([] { lex_all("x = '\\N{EM DASH}'"); });
    // ASSERT stops the test here, since exception_text() needs a real exception object.
    ASSERT_NE(exc, QL_OBJ_NULL);
    EXPECT_EQ(exception_text(exc), "NotImplementedError: unicode name escapes\n");
}

// An f-string becomes its text followed by .format(...). The expressions are lexed as arguments,
// while conversion and format spec stay in the text, so {y!r:>4} leaves {!r:>4}. Each argument is
// wrapped in parentheses and followed by a comma, which keeps a field holding commas of its own a
// single argument.
TEST_F(LexerTest, FStringsBecomeFormatCalls) {
    // With {x=} the source of the expression moves into the text, giving x={}. Doubled braces stay
    // doubled because format() is what reduces them. An empty field turns the string token into
    // MALFORMED_FSTRING, yet the injected call tokens still follow it.
    static const SourceCase cases[] = {
        {"f'a{x}b{y!r:>4}'",
         "STRING(a{}b{!r:>4}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_OPEN NAME(y) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"f'{x=}'",
         "STRING(x={}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE DEL_COMMA "
         "DEL_PAREN_CLOSE NEWLINE END"},
        {"f'{{}}'", "STRING({{}}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_CLOSE NEWLINE END"},
        {"f'{d[0]}'",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(d) DEL_BRACKET_OPEN INTEGER(0) "
         "DEL_BRACKET_CLOSE DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        // "!=" inside a field is an operator, not a conversion.
        {"f'{a!=b}'",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(a) OP_NOT_EQUAL NAME(b) "
         "DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        // Plain pieces join the format string; the call follows the whole token.
        {"'{' f'{x}' 'y' + z",
         "STRING({{}y) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE DEL_COMMA "
         "DEL_PAREN_CLOSE OP_PLUS NAME(z) NEWLINE END"},
        {"f'{}'", "MALFORMED_FSTRING DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN DEL_PAREN_CLOSE "
                  "DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        // An f-string inside a field: the inner call is injected in front of
        // what remains of the outer one.
        {"f'{f\"{x}\"}'",
         "STRING({}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN STRING({}) DEL_PERIOD NAME(format) "
         "DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE DEL_COMMA DEL_PAREN_CLOSE DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
        {"rf'\\n{x}'",
         "STRING(\\\\n{}) DEL_PERIOD NAME(format) DEL_PAREN_OPEN DEL_PAREN_OPEN NAME(x) DEL_PAREN_CLOSE "
         "DEL_COMMA DEL_PAREN_CLOSE NEWLINE END"},
    };
    expect_each(cases, lex_joined);
}

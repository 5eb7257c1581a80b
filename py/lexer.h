// The lexer: turns the bytes of one source text into tokens for the parser.
#pragma once
#include <cstdint>
#include "py/qlconfig.h"
#include "py/misc.h"
#include "py/qstr.h"
#include "py/reader.h"

// Token kinds.  The values are fixed: the grammar tables name tokens by
// number, the operator kinds 50 to 83 keep their order (the constant folder
// turns QL_TOKEN_OP_DBL_LESS .. QL_TOKEN_OP_PERCENT into binary operations by
// subtracting 36), and the keywords follow the keyword table's order.
typedef enum {
    QL_TOKEN_END = 0,
    QL_TOKEN_INVALID = 1,
    QL_TOKEN_DEDENT_MISMATCH = 2,
    QL_TOKEN_LONELY_STRING_OPEN = 3,
    QL_TOKEN_MALFORMED_FSTRING = 4,

    QL_TOKEN_NEWLINE = 5,
    QL_TOKEN_INDENT = 6,
    QL_TOKEN_DEDENT = 7,

    QL_TOKEN_NAME = 8,
    QL_TOKEN_INTEGER = 9,
    QL_TOKEN_FLOAT_OR_IMAG = 10,
    QL_TOKEN_STRING = 11,
    QL_TOKEN_BYTES = 12,

    QL_TOKEN_ELLIPSIS = 13,

    QL_TOKEN_KW_FALSE = 14,
    QL_TOKEN_KW_NONE,
    QL_TOKEN_KW_TRUE,
    QL_TOKEN_KW___DEBUG__,
    QL_TOKEN_KW_AND,
    QL_TOKEN_KW_AS,
    QL_TOKEN_KW_ASSERT,
    QL_TOKEN_KW_ASYNC,
    QL_TOKEN_KW_AWAIT,
    QL_TOKEN_KW_BREAK,
    QL_TOKEN_KW_CLASS,
    QL_TOKEN_KW_CONTINUE,
    QL_TOKEN_KW_DEF,
    QL_TOKEN_KW_DEL,
    QL_TOKEN_KW_ELIF,
    QL_TOKEN_KW_ELSE,
    QL_TOKEN_KW_EXCEPT,
    QL_TOKEN_KW_FINALLY,
    QL_TOKEN_KW_FOR,
    QL_TOKEN_KW_FROM,
    QL_TOKEN_KW_GLOBAL,
    QL_TOKEN_KW_IF,
    QL_TOKEN_KW_IMPORT,
    QL_TOKEN_KW_IN,
    QL_TOKEN_KW_IS,
    QL_TOKEN_KW_LAMBDA,
    QL_TOKEN_KW_NONLOCAL,
    QL_TOKEN_KW_NOT,
    QL_TOKEN_KW_OR,
    QL_TOKEN_KW_PASS,
    QL_TOKEN_KW_RAISE,
    QL_TOKEN_KW_RETURN,
    QL_TOKEN_KW_TRY,
    QL_TOKEN_KW_WHILE,
    QL_TOKEN_KW_WITH,
    QL_TOKEN_KW_YIELD,

    QL_TOKEN_OP_ASSIGN = 50,
    QL_TOKEN_OP_TILDE,

    // Order of these 6 matches ql_binary_op_t's comparisons.
    QL_TOKEN_OP_LESS,
    QL_TOKEN_OP_MORE,
    QL_TOKEN_OP_DBL_EQUAL,
    QL_TOKEN_OP_LESS_EQUAL,
    QL_TOKEN_OP_MORE_EQUAL,
    QL_TOKEN_OP_NOT_EQUAL,

    // Order of these 13 matches ql_binary_op_t's arithmetic (from OR).
    QL_TOKEN_OP_PIPE,
    QL_TOKEN_OP_CARET,
    QL_TOKEN_OP_AMPERSAND,
    QL_TOKEN_OP_DBL_LESS,
    QL_TOKEN_OP_DBL_MORE,
    QL_TOKEN_OP_PLUS,
    QL_TOKEN_OP_MINUS,
    QL_TOKEN_OP_STAR,
    QL_TOKEN_OP_AT,
    QL_TOKEN_OP_DBL_SLASH,
    QL_TOKEN_OP_SLASH,
    QL_TOKEN_OP_PERCENT,
    QL_TOKEN_OP_DBL_STAR,

    // Order of these 13 matches the one above (the in-place operations).
    QL_TOKEN_DEL_PIPE_EQUAL,
    QL_TOKEN_DEL_CARET_EQUAL,
    QL_TOKEN_DEL_AMPERSAND_EQUAL,
    QL_TOKEN_DEL_DBL_LESS_EQUAL,
    QL_TOKEN_DEL_DBL_MORE_EQUAL,
    QL_TOKEN_DEL_PLUS_EQUAL,
    QL_TOKEN_DEL_MINUS_EQUAL,
    QL_TOKEN_DEL_STAR_EQUAL,
    QL_TOKEN_DEL_AT_EQUAL,
    QL_TOKEN_DEL_DBL_SLASH_EQUAL,
    QL_TOKEN_DEL_SLASH_EQUAL,
    QL_TOKEN_DEL_PERCENT_EQUAL,
    QL_TOKEN_DEL_DBL_STAR_EQUAL,

    QL_TOKEN_DEL_PAREN_OPEN = 84,
    QL_TOKEN_DEL_PAREN_CLOSE,
    QL_TOKEN_DEL_BRACKET_OPEN,
    QL_TOKEN_DEL_BRACKET_CLOSE,
    QL_TOKEN_DEL_BRACE_OPEN,
    QL_TOKEN_DEL_BRACE_CLOSE,
    QL_TOKEN_DEL_COMMA,
    QL_TOKEN_DEL_COLON,
    QL_TOKEN_DEL_PERIOD,
    QL_TOKEN_DEL_SEMICOLON,
    QL_TOKEN_DEL_EQUAL,
    QL_TOKEN_DEL_MINUS_MORE,

    QL_TOKEN_NUMBER_OF = 96,
} ql_token_kind_t;

static_assert(QL_TOKEN_KW_YIELD == 49 && QL_TOKEN_DEL_DBL_STAR_EQUAL == 83, "token kinds out of place");

// The lexer's state.  It lives on the collected heap and owns its reader (closed
// when the lexer is freed), its three growable strings and its indentation
// stack.  The parser reads tok_kind, tok_line, vstr and source_name directly.
struct ql_lexer_t {
    qstr source_name;          // name used in error locations
    ql_reader_t reader;        // the byte source
    uint32_t chr0;             // current character, 0 at the end of input
    uint8_t chr1, chr2;        // the next two characters
    ql_uint_t line;            // position of chr0, both counted from 1
    ql_uint_t column;
    ql_int_t emit_dent;        // INDENT (> 0) or DEDENT (< 0) tokens still to return
    ql_int_t nested_bracket_level;
    ql_uint_t alloc_indent_level;
    ql_uint_t num_indent_level;
    uint16_t *indent_level;    // the indentation stack, bottom entry 0
    ql_uint_t tok_line;        // the current token
    ql_uint_t tok_column;
    ql_token_kind_t tok_kind;
    vstr_t vstr;               // the current token's text
    vstr_t inject_chrs;        // text read ahead of the reader's bytes
    ql_uint_t inject_chrs_idx; // read position in inject_chrs; 0 = nothing injected
    vstr_t fstring_args;       // argument text of the pending format call
};

// Makes a lexer over `reader` and reads the first token.  The lexer takes the
// reader over: if making the lexer raises, the reader is closed.
ql_lexer_t *ql_lexer_new(qstr src_name, ql_reader_t reader);
// A lexer over `len` bytes in memory; free_len is handed to the memory reader
// (0: the buffer stays the caller's).
ql_lexer_t *ql_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len);
// A lexer over a file; the file name is also the source name.
ql_lexer_t *ql_lexer_new_from_file(qstr filename);

// Closes the reader and releases everything the lexer owns; nothing for null.
void ql_lexer_free(ql_lexer_t *lex);
// Replaces the current token by the next one.  Lexical errors become error
// token kinds; only a \N escape (NotImplementedError) and memory exhaustion
// raise.
void ql_lexer_to_next(ql_lexer_t *lex);

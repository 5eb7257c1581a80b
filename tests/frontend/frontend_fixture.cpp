// Helpers for the front-end tests.
#include "tests/frontend/frontend_fixture.h"

#include <cstdio>
#include <cstring>

#include "genhdr/grammar_tables.generated.h"

// Turns source text into strings that tests can compare. Both paths start at lexer_over():
// lex_all() steps through the lexer and prints its tokens, while parse_tree_text() hands the lexer
// to the parser and lets node_text() walk the tree. Exceptions during parsing are caught and
// returned as text. This table is indexed by token kind, so its order must follow the enumeration:
// a kind added in the middle needs its name at the same position, or the names after it are wrong.
static const char *const token_names[QL_TOKEN_NUMBER_OF] = {
    "END", "INVALID", "DEDENT_MISMATCH", "LONELY_STRING_OPEN", "MALFORMED_FSTRING", "NEWLINE", "INDENT",
    "DEDENT", "NAME", "INTEGER", "FLOAT_OR_IMAG", "STRING", "BYTES", "ELLIPSIS", "KW_FALSE", "KW_NONE",
    "KW_TRUE", "KW___DEBUG__", "KW_AND", "KW_AS", "KW_ASSERT", "KW_ASYNC", "KW_AWAIT", "KW_BREAK", "KW_CLASS",
    "KW_CONTINUE", "KW_DEF", "KW_DEL", "KW_ELIF", "KW_ELSE", "KW_EXCEPT", "KW_FINALLY", "KW_FOR", "KW_FROM",
    "KW_GLOBAL", "KW_IF", "KW_IMPORT", "KW_IN", "KW_IS", "KW_LAMBDA", "KW_NONLOCAL", "KW_NOT", "KW_OR",
    "KW_PASS", "KW_RAISE", "KW_RETURN", "KW_TRY", "KW_WHILE", "KW_WITH", "KW_YIELD", "OP_ASSIGN", "OP_TILDE",
    "OP_LESS", "OP_MORE", "OP_DBL_EQUAL", "OP_LESS_EQUAL", "OP_MORE_EQUAL", "OP_NOT_EQUAL", "OP_PIPE",
    "OP_CARET", "OP_AMPERSAND", "OP_DBL_LESS", "OP_DBL_MORE", "OP_PLUS", "OP_MINUS", "OP_STAR", "OP_AT",
    "OP_DBL_SLASH", "OP_SLASH", "OP_PERCENT", "OP_DBL_STAR", "DEL_PIPE_EQUAL", "DEL_CARET_EQUAL",
    "DEL_AMPERSAND_EQUAL", "DEL_DBL_LESS_EQUAL", "DEL_DBL_MORE_EQUAL", "DEL_PLUS_EQUAL", "DEL_MINUS_EQUAL",
    "DEL_STAR_EQUAL", "DEL_AT_EQUAL", "DEL_DBL_SLASH_EQUAL", "DEL_SLASH_EQUAL", "DEL_PERCENT_EQUAL",
    "DEL_DBL_STAR_EQUAL", "DEL_PAREN_OPEN", "DEL_PAREN_CLOSE", "DEL_BRACKET_OPEN", "DEL_BRACKET_CLOSE",
    "DEL_BRACE_OPEN", "DEL_BRACE_CLOSE", "DEL_COMMA", "DEL_COLON", "DEL_PERIOD", "DEL_SEMICOLON", "DEL_EQUAL",
    "DEL_MINUS_MORE",
};

const char *token_name(ql_token_kind_t kind) {
    // The bound check keeps a kind outside the table from reading past its end.
    return kind < QL_TOKEN_NUMBER_OF ? token_names[kind] : "?";
}

ql_lexer_t *lexer_over(const std::string &src) {
    // A heap copy, freed with the reader, as a file's buffer would be.
    char *buf = static_cast<char *>(m_malloc(src.size() + 1));
    // Copies by length, not up to a terminator, so sources with zero bytes inside reach the lexer
    // whole.
    memcpy(buf, src.data(), src.size());
    // The last size repeats the one given to m_malloc, one more than the content, so even an empty
    // source has a real block.
    return ql_lexer_new_from_str_len(qstr_from_str("<test>"), buf, src.size(), src.size() + 1);
}

// Doubling the backslash keeps the output unambiguous: a newline byte prints as \x0a, while those
// four characters in a token print as \\x0a.
static std::string escaped(const char *data, size_t len) {
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        // Through a signed char, byte 0xc3 would be negative and print as ffffffc3 instead of c3.
        unsigned char c = data[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    return out;
}

std::vector<std::string> lex_all(const std::string &src) {
    std::vector<std::string> out;
    // A new lexer already stands on its first token, which is why the loop reads before it
    // advances.
    ql_lexer_t *lex = lexer_over(src);
    for (;;) {
        std::string tok = token_name(lex->tok_kind);
        switch (lex->tok_kind) {
            case QL_TOKEN_NAME:
            case QL_TOKEN_INTEGER:
            case QL_TOKEN_FLOAT_OR_IMAG:
            case QL_TOKEN_STRING:
            case QL_TOKEN_BYTES:
                // Built from pointer and length, so a zero byte in a bytes literal is kept and
                // printed as \x00.
                tok += "(" + escaped(lex->vstr.buf, lex->vstr.len) + ")";
                break;
            default:
                break;
        }
        out.push_back(tok);
        // END is stored before the loop stops and so is part of the result. The count stops a
        // lexer that never reaches END after 1001 tokens, so the test fails instead of hanging.
        if (lex->tok_kind == QL_TOKEN_END || out.size() > 1000) {
            break;
        }
        ql_lexer_to_next(lex);
    }
    ql_lexer_free(lex);
    return out;
}

std::string lex_joined(const std::string &src) {
    std::string out;
    for (const std::string &tok : lex_all(src)) {
        if (!out.empty()) {
            out += ' ';
        }
        out += tok;
    }
    return out;
}

// Appends to one string while recursing depth first. Leaves are handled before the struct branch,
// since only a struct node may be followed as a pointer.
static void node_text(std::string *out, ql_parse_node_t pn) {
    if (QL_PARSE_NODE_IS_NULL(pn)) {
        *out += "-";
    } else if (QL_PARSE_NODE_IS_SMALL_INT(pn)) {
        *out += std::to_string(QL_PARSE_NODE_LEAF_SMALL_INT(pn));
    } else if (QL_PARSE_NODE_IS_ID(pn)) {
        *out += qstr_str(QL_PARSE_NODE_LEAF_ARG(pn));
    } else if (QL_PARSE_NODE_IS_STRING(pn)) {
        *out += "'" + std::string(qstr_str(QL_PARSE_NODE_LEAF_ARG(pn))) + "'";
    } else if (QL_PARSE_NODE_IS_TOKEN(pn)) {
        *out += "<" + std::string(token_name((ql_token_kind_t)QL_PARSE_NODE_LEAF_ARG(pn))) + ">";
    } else {
        ql_parse_node_struct_t *pns = QL_PARSE_NODE_STRUCT(pn);
        size_t kind = QL_PARSE_NODE_STRUCT_KIND(pns);
        // The child of a const_object is an object, not a parse node, so it is printed by its repr
        // and must not enter the loop below.
        if (kind == RULE_const_object) {
            *out += "{" + print_to_string(pns->nodes[0], PRINT_REPR) + "}";
            return;
        }
        *out += rule_name_table[kind];
        *out += "(";
        // Absent children are printed as "-" rather than skipped, so every child keeps its
        // position, as in funcdef(f, A, -, ...).
        for (size_t i = 0; i < QL_PARSE_NODE_STRUCT_NUM_NODES(pns); ++i) {
            if (i > 0) {
                *out += ", ";
            }
            node_text(out, pns->nodes[i]);
        }
        *out += ")";
    }
}

std::string parse_tree_text(const std::string &src, ql_parse_input_kind_t kind) {
    std::string out;
    ql_obj_t exc = catch_exception([&] {
        ql_parse_tree_t tree = ql_parse(lexer_over(src), kind);
        // The text has to be complete before the tree is cleared, because the nodes belong to the
        // tree.
        node_text(&out, tree.root);
        ql_parse_tree_clear(&tree);
    });
    // Whatever was collected in out is dropped on an exception; the prefix keeps the message from
    // being taken for a tree.
    if (exc != QL_OBJ_NULL) {
        return "raised: " + exception_text(exc);
    }
    return out;
}

// The tree is only cleared, never printed, so an empty result means that the source parsed.
std::string parse_error_text(const std::string &src, ql_parse_input_kind_t kind) {
    ql_obj_t exc = catch_exception([&] {
        ql_parse_tree_t tree = ql_parse(lexer_over(src), kind);
        ql_parse_tree_clear(&tree);
    });
    return exc == QL_OBJ_NULL ? "" : exception_text(exc);
}

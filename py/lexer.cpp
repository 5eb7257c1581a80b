// The lexer: bytes of one source text in, one current token out.
//
// It pulls bytes one at a time from a reader and keeps three characters of
// look-ahead.  Beyond plain tokenising it makes the indentation tokens, joins
// physical lines, concatenates adjacent string literals, and rewrites an
// f-string into a plain format string followed by the source text of a call
// of its format method, which it injects into its own input.
#include "py/lexer.h"

#include <cassert>
#include <cstring>

#include "py/loopcheck.h"
#include "py/nlr.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "py/unicode.h"

#define TAB_SIZE (8)
#define INDENT_LEVELS_INITIAL (10)
#define INDENT_LEVELS_GROW (8)

// --- character tests on the look-ahead -----------------------------------

static bool is_end(ql_lexer_t *lex) {
    return lex->chr0 == 0;
}

static bool is_physical_newline(ql_lexer_t *lex) {
    return lex->chr0 == '\n';
}

static bool is_char(ql_lexer_t *lex, uint8_t c) {
    return lex->chr0 == c;
}

static bool is_char_or(ql_lexer_t *lex, uint8_t c1, uint8_t c2) {
    return lex->chr0 == c1 || lex->chr0 == c2;
}

static bool is_char_or3(ql_lexer_t *lex, uint8_t c1, uint8_t c2, uint8_t c3) {
    return lex->chr0 == c1 || lex->chr0 == c2 || lex->chr0 == c3;
}

static bool is_char_following(ql_lexer_t *lex, uint8_t c) {
    return lex->chr1 == c;
}

static bool is_char_following_or(ql_lexer_t *lex, uint8_t c1, uint8_t c2) {
    return lex->chr1 == c1 || lex->chr1 == c2;
}

static bool is_char_following_following_or(ql_lexer_t *lex, uint8_t c1, uint8_t c2) {
    return lex->chr2 == c1 || lex->chr2 == c2;
}

static bool is_char_and(ql_lexer_t *lex, uint8_t c1, uint8_t c2) {
    return lex->chr0 == c1 && lex->chr1 == c2;
}

static bool is_whitespace(ql_lexer_t *lex) {
    return unichar_isspace(lex->chr0);
}

static bool is_letter(ql_lexer_t *lex) {
    return unichar_isalpha(lex->chr0);
}

static bool is_digit(ql_lexer_t *lex) {
    return unichar_isdigit(lex->chr0);
}

static bool is_following_digit(ql_lexer_t *lex) {
    return unichar_isdigit(lex->chr1);
}

static bool is_following_base_char(ql_lexer_t *lex) {
    const uint8_t chr1 = lex->chr1 | 0x20;
    return chr1 == 'b' || chr1 == 'o' || chr1 == 'x';
}

static bool is_following_odigit(ql_lexer_t *lex) {
    return lex->chr1 >= '0' && lex->chr1 <= '7';
}

// A quote, or a lower-case prefix ("b", "f", "r", "u", or "rb", "br", "rf",
// "fr") and a quote.
static bool is_string_or_bytes(ql_lexer_t *lex) {
    return is_char_or(lex, '\'', '\"')
           || ((is_char_or(lex, 'b', 'f') || is_char_or(lex, 'r', 'u')) && is_char_following_or(lex, '\'', '\"'))
           || (((is_char(lex, 'r') && is_char_following_or(lex, 'b', 'f'))
                || (is_char_or(lex, 'b', 'f') && is_char_following(lex, 'r')))
               && is_char_following_following_or(lex, '\'', '\"'));
}

// Names start with a letter, "_" or any byte of a multi-byte UTF-8 sequence.
static bool is_head_of_identifier(ql_lexer_t *lex) {
    return is_letter(lex) || lex->chr0 == '_' || lex->chr0 >= 0x80;
}

static bool is_tail_of_identifier(ql_lexer_t *lex) {
    return is_head_of_identifier(lex) || is_digit(lex);
}

// --- reading characters ----------------------------------------------------

// The next byte of input: injected text first, then the reader.  End of input
// is 0, so a zero byte in the source is read as 0x01.
static uint8_t fetch_byte(ql_lexer_t *lex) {
    if (lex->inject_chrs_idx != 0) {
        uint8_t c = (uint8_t)lex->inject_chrs.buf[lex->inject_chrs_idx++];
        if (lex->inject_chrs_idx == lex->inject_chrs.len) {
            vstr_reset(&lex->inject_chrs);
            lex->inject_chrs_idx = 0;
        }
        return c;
    }
    ql_uint_t c = lex->reader.readbyte(lex->reader.data);
    if (c == QL_READER_EOF) {
        return 0;
    }
    return c == 0 ? 0x01 : (uint8_t)c;
}

static void next_char(ql_lexer_t *lex) {
    // A single token or run of blank lines and comments may be as long as
    // the source: Ctrl-C and the board's end come in between characters.
    ql_loop_turn();
    if (lex->chr0 == '\n') {
        lex->line += 1;
        lex->column = 1;
    } else if (lex->chr0 == '\t') {
        lex->column = ((lex->column + TAB_SIZE - 1) & ~(ql_uint_t)(TAB_SIZE - 1)) + 1;
    } else {
        lex->column += 1;
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;
    lex->chr2 = fetch_byte(lex);

    // CR LF and a lone CR both become LF.
    if (lex->chr1 == '\r') {
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = fetch_byte(lex);
        }
    }

    // Every text ends with a line feed.
    if (lex->chr2 == 0 && lex->chr1 != 0 && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

// Pushes the text of the pending format call (the f-string's arguments) into
// the input ahead of the three look-ahead characters, then reloads them from
// the injected text.  No line or column moves: the injected text stands in
// the place of the literal's closing.
static void inject_fstring_args(ql_lexer_t *lex) {
    vstr_add_byte(&lex->fstring_args, ')');
    size_t pos;
    if (lex->inject_chrs_idx == 0) {
        assert(lex->inject_chrs.len == 0);
        vstr_add_byte(&lex->inject_chrs, (uint8_t)lex->chr0);
        vstr_add_byte(&lex->inject_chrs, lex->chr1);
        vstr_add_byte(&lex->inject_chrs, lex->chr2);
        pos = 0;
    } else {
        // The look-ahead came from the injected text, just before the read
        // position, so the new text goes in front of it.
        assert(lex->inject_chrs_idx >= 3);
        pos = lex->inject_chrs_idx - 3;
    }
    size_t n = lex->fstring_args.len;
    char *dest = vstr_ins_blank_bytes(&lex->inject_chrs, pos, n);
    memcpy(dest, lex->fstring_args.buf, n);
    vstr_reset(&lex->fstring_args);
    // The read position is non-zero while injected text remains; the text is
    // at least four bytes longer than pos, so the reload does not exhaust it.
    lex->inject_chrs_idx = pos;
    lex->chr0 = (uint8_t)lex->inject_chrs.buf[lex->inject_chrs_idx++];
    lex->chr1 = (uint8_t)lex->inject_chrs.buf[lex->inject_chrs_idx++];
    lex->chr2 = (uint8_t)lex->inject_chrs.buf[lex->inject_chrs_idx++];
}

static void indent_push(ql_lexer_t *lex, size_t indent) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level = m_renew<uint16_t>(lex->indent_level, lex->alloc_indent_level + INDENT_LEVELS_GROW);
        lex->alloc_indent_level += INDENT_LEVELS_GROW;
    }
    lex->indent_level[lex->num_indent_level++] = (uint16_t)indent;
}

static size_t indent_top(ql_lexer_t *lex) {
    return lex->indent_level[lex->num_indent_level - 1];
}

static void indent_pop(ql_lexer_t *lex) {
    lex->num_indent_level -= 1;
}

// --- operators and keywords ------------------------------------------------

// Each plain character starts an operator family.  "e" plus x: this operator
// followed by x is another operator, and the search ends there.  "c" plus x:
// the same, and further pairs may extend it.  "!" and "." are handled apart.
static const char *const tok_enc = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

// The kind of each plain character and pair of tok_enc, in order.
static const uint8_t tok_enc_kind[] = {
    QL_TOKEN_DEL_PAREN_OPEN, QL_TOKEN_DEL_PAREN_CLOSE,
    QL_TOKEN_DEL_BRACKET_OPEN, QL_TOKEN_DEL_BRACKET_CLOSE,
    QL_TOKEN_DEL_BRACE_OPEN, QL_TOKEN_DEL_BRACE_CLOSE,
    QL_TOKEN_DEL_COMMA, QL_TOKEN_DEL_SEMICOLON, QL_TOKEN_OP_TILDE,
    QL_TOKEN_DEL_COLON, QL_TOKEN_OP_ASSIGN,
    QL_TOKEN_OP_LESS, QL_TOKEN_OP_LESS_EQUAL, QL_TOKEN_OP_DBL_LESS, QL_TOKEN_DEL_DBL_LESS_EQUAL,
    QL_TOKEN_OP_MORE, QL_TOKEN_OP_MORE_EQUAL, QL_TOKEN_OP_DBL_MORE, QL_TOKEN_DEL_DBL_MORE_EQUAL,
    QL_TOKEN_OP_STAR, QL_TOKEN_DEL_STAR_EQUAL, QL_TOKEN_OP_DBL_STAR, QL_TOKEN_DEL_DBL_STAR_EQUAL,
    QL_TOKEN_OP_PLUS, QL_TOKEN_DEL_PLUS_EQUAL,
    QL_TOKEN_OP_MINUS, QL_TOKEN_DEL_MINUS_EQUAL, QL_TOKEN_DEL_MINUS_MORE,
    QL_TOKEN_OP_AMPERSAND, QL_TOKEN_DEL_AMPERSAND_EQUAL,
    QL_TOKEN_OP_PIPE, QL_TOKEN_DEL_PIPE_EQUAL,
    QL_TOKEN_OP_SLASH, QL_TOKEN_DEL_SLASH_EQUAL, QL_TOKEN_OP_DBL_SLASH, QL_TOKEN_DEL_DBL_SLASH_EQUAL,
    QL_TOKEN_OP_PERCENT, QL_TOKEN_DEL_PERCENT_EQUAL,
    QL_TOKEN_OP_CARET, QL_TOKEN_DEL_CARET_EQUAL,
    QL_TOKEN_OP_AT, QL_TOKEN_DEL_AT_EQUAL,
    QL_TOKEN_DEL_EQUAL, QL_TOKEN_OP_DBL_EQUAL,
};
static_assert(sizeof(tok_enc_kind) == 44, "one kind per operator of tok_enc");

// Sorted by byte value: the search stops at the first greater entry.  The
// keyword at index i has the kind QL_TOKEN_KW_FALSE + i.
static const char *const tok_kw[] = {
    "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await", "break", "class",
    "continue", "def", "del", "elif", "else", "except", "finally", "for", "from", "global", "if",
    "import", "in", "is", "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try",
    "while", "with", "yield",
};
static_assert(QL_ARRAY_SIZE(tok_kw) == QL_TOKEN_KW_YIELD - QL_TOKEN_KW_FALSE + 1, "one entry per keyword");

// --- white space, literals and numbers -------------------------------------

// Skips spaces, comments and line continuations; line feeds too unless
// stop_at_newline is set and no bracket is open.  Answers whether it stopped
// at a line feed.
static bool skip_whitespace(ql_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        if (is_physical_newline(lex)) {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (is_whitespace(lex)) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            next_char(lex);
            while (!is_end(lex) && !is_physical_newline(lex)) {
                next_char(lex);
            }
        } else if (is_char_and(lex, '\\', '\n')) {
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// Reads num_digits hex digits into *result.  On a non-hex character it stops
// there and answers false; the caller's loop then consumes that character.
static bool get_hex(ql_lexer_t *lex, size_t num_digits, ql_uint_t *result) {
    ql_uint_t num = 0;
    while (num_digits-- != 0) {
        next_char(lex);
        uint32_t c = lex->chr0;
        if (!unichar_isxdigit(c)) {
            return false;
        }
        num = (num << 4) + unichar_xdigit_value(c);
    }
    *result = num;
    return true;
}

// Copies one replacement field of an f-string (the text after "{") into the
// argument text, as the expression "(...)," of the format call.
static void parse_fstring_field(ql_lexer_t *lex) {
    vstr_add_byte(&lex->fstring_args, '(');
    size_t start = lex->fstring_args.len;
    ql_int_t depth = 0;
    while (!is_end(lex)) {
        if (depth == 0
            && (is_char_or(lex, ':', '}')
                || (is_char(lex, '!') && is_char_following_or(lex, 'r', 's')
                    && is_char_following_following_or(lex, '}', ':')))) {
            break;
        }
        if (is_char_or(lex, '[', '{')) {
            depth += 1;
        } else if (is_char_or(lex, ']', '}')) {
            depth -= 1;
        }
        vstr_add_byte(&lex->fstring_args, (uint8_t)lex->chr0);
        next_char(lex);
    }
    size_t len = lex->fstring_args.len;
    if (len > start && lex->fstring_args.buf[len - 1] == '=') {
        // «{x=}» prints the expression text before its value.
        vstr_add_strn(&lex->vstr, lex->fstring_args.buf + start, len - start);
        vstr_cut_tail_bytes(&lex->fstring_args, 1);
    }
    if (lex->fstring_args.len == start) {
        lex->tok_kind = QL_TOKEN_MALFORMED_FSTRING;
    }
    vstr_add_str(&lex->fstring_args, "),");
    vstr_add_byte(&lex->vstr, '{');
}

// Stores an escaped code point: UTF-8 in a string, one byte in bytes.
static void add_escaped_value(ql_lexer_t *lex, ql_uint_t value, bool is_bytes) {
    if (value > 0x10ffff || (is_bytes && value > 0xff)) {
        lex->tok_kind = QL_TOKEN_INVALID;
    } else if (is_bytes) {
        vstr_add_byte(&lex->vstr, (uint8_t)value);
    } else {
        vstr_add_char(&lex->vstr, value);
    }
}

// The escape whose character (after the backslash) is chr0.  It stays the
// current character: the caller's loop consumes it.
static void parse_escape(ql_lexer_t *lex, bool is_bytes) {
    uint8_t c = (uint8_t)lex->chr0;
    switch (c) {
        case '\n':
            break; // line continuation inside the literal: both dropped
        case '\\':
        case '\'':
        case '\"':
            vstr_add_byte(&lex->vstr, c);
            break;
        case 'a': vstr_add_byte(&lex->vstr, 0x07); break;
        case 'b': vstr_add_byte(&lex->vstr, 0x08); break;
        case 'f': vstr_add_byte(&lex->vstr, 0x0c); break;
        case 'n': vstr_add_byte(&lex->vstr, 0x0a); break;
        case 'r': vstr_add_byte(&lex->vstr, 0x0d); break;
        case 't': vstr_add_byte(&lex->vstr, 0x09); break;
        case 'v': vstr_add_byte(&lex->vstr, 0x0b); break;
        case 'N':
            ql_raise_msg(&ql_type_NotImplementedError, QL_MSG(unicode_name_escapes));
        case 'u':
        case 'U':
            if (is_bytes) {
                // No meaning in bytes: the backslash and the letter stay.
                vstr_add_byte(&lex->vstr, '\\');
                vstr_add_byte(&lex->vstr, c);
                break;
            }
            [[fallthrough]];
        case 'x': {
            ql_uint_t value = 0;
            if (get_hex(lex, c == 'x' ? 2 : c == 'u' ? 4 : 8, &value)) {
                add_escaped_value(lex, value, is_bytes);
            } else {
                // The offending character is consumed and dropped.
                lex->tok_kind = QL_TOKEN_INVALID;
            }
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                ql_uint_t value = c - '0';
                for (int i = 0; i < 2 && is_following_odigit(lex); ++i) {
                    next_char(lex);
                    value = value * 8 + (lex->chr0 - '0');
                }
                add_escaped_value(lex, value, is_bytes);
            } else {
                // Unknown escapes keep both characters.
                vstr_add_byte(&lex->vstr, '\\');
                vstr_add_byte(&lex->vstr, c);
            }
            break;
    }
}

// Reads one string or bytes literal piece, from its opening quote on, into
// the token text.
static void parse_string_literal(ql_lexer_t *lex, bool is_raw, bool is_bytes, bool is_fstring) {
    uint8_t quote_char = is_char(lex, '\"') ? '\"' : '\'';
    next_char(lex);
    size_t num_quotes = 1;
    if (is_char_and(lex, quote_char, quote_char)) {
        next_char(lex);
        next_char(lex);
        num_quotes = 3;
    }

    if (is_fstring && lex->fstring_args.len == 0) {
        vstr_add_str(&lex->fstring_args, ".format(");
    }

    size_t n_closing = 0;
    while (!is_end(lex) && (num_quotes > 1 || !is_char(lex, '\n')) && n_closing < num_quotes) {
        if (is_char(lex, quote_char)) {
            n_closing += 1;
            vstr_add_byte(&lex->vstr, quote_char);
        } else {
            n_closing = 0;
            if (is_fstring && is_char(lex, '{')) {
                next_char(lex);
                if (is_char(lex, '{')) {
                    vstr_add_str(&lex->vstr, "{{");
                } else {
                    // The rest of the field («}», «:>4}», «!r}») is read on as
                    // plain literal text.
                    parse_fstring_field(lex);
                    continue;
                }
            } else if (is_char(lex, '\\')) {
                next_char(lex);
                if (is_end(lex)) {
                    break;
                }
                if (is_raw) {
                    // Both characters stay, so an escaped quote does not close.
                    vstr_add_byte(&lex->vstr, '\\');
                    vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
                } else {
                    parse_escape(lex, is_bytes);
                }
            } else {
                vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
            }
        }
        next_char(lex);
    }

    if (n_closing < num_quotes) {
        lex->tok_kind = QL_TOKEN_LONELY_STRING_OPEN;
    }
    vstr_cut_tail_bytes(&lex->vstr, n_closing);
}

// A number's text: digits, letters, "." and exponent signs run together and
// are checked when the parser converts them, "_" with them (it may only
// join two digits).
static void parse_number(ql_lexer_t *lex, bool forced_float) {
    lex->tok_kind = forced_float ? QL_TOKEN_FLOAT_OR_IMAG : QL_TOKEN_INTEGER;
    bool prefixed = is_char(lex, '0') && is_following_base_char(lex);
    vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
    next_char(lex);
    while (!is_end(lex)) {
        if (!prefixed && is_char_or(lex, 'e', 'E')) {
            lex->tok_kind = QL_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            next_char(lex);
            if (is_char_or(lex, '+', '-')) {
                vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
                next_char(lex);
            }
        } else if (is_letter(lex) || is_digit(lex) || is_char_or(lex, '.', '_')) {
            if (is_char_or3(lex, 'j', 'J', '.')) {
                lex->tok_kind = QL_TOKEN_FLOAT_OR_IMAG;
            }
            vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
            next_char(lex);
        } else {
            break;
        }
    }
}

// One concatenated string or bytes token: adjacent pieces of the same kind
// join into one text, across white space and (inside brackets) line feeds.
static void parse_strings(ql_lexer_t *lex) {
    // QL_TOKEN_END marks "no piece read yet".
    lex->tok_kind = QL_TOKEN_END;
    do {
        // The prefix (is_string_or_bytes vouches for it) is 0, 1 or 2
        // characters before the quote.
        size_t n_prefix = is_char_or(lex, '\'', '\"') ? 0 : is_char_following_or(lex, '\'', '\"') ? 1 : 2;
        uint8_t p0 = n_prefix > 0 ? (uint8_t)lex->chr0 : 0;
        uint8_t p1 = n_prefix > 1 ? lex->chr1 : 0;
        bool is_raw = p0 == 'r' || p1 == 'r';
        bool is_bytes = p0 == 'b' || p1 == 'b';
        bool is_fstring = p0 == 'f' || p1 == 'f';

        ql_token_kind_t kind = is_bytes ? QL_TOKEN_BYTES : QL_TOKEN_STRING;
        if (lex->tok_kind == QL_TOKEN_END) {
            lex->tok_kind = kind;
        } else if (lex->tok_kind != kind) {
            // A bytes piece after a string piece (or the reverse, or after an
            // error) begins the next token.
            break;
        }

        while (n_prefix-- != 0) {
            next_char(lex);
        }
        parse_string_literal(lex, is_raw, is_bytes, is_fstring);

        skip_whitespace(lex, true);
    } while (is_string_or_bytes(lex));

    if (lex->fstring_args.len != 0) {
        inject_fstring_args(lex);
    }
}

static void parse_name(ql_lexer_t *lex) {
    do {
        vstr_add_byte(&lex->vstr, (uint8_t)lex->chr0);
        next_char(lex);
    } while (!is_end(lex) && is_tail_of_identifier(lex));

    lex->tok_kind = QL_TOKEN_NAME;
    const char *s = vstr_null_terminated_str(&lex->vstr);
    for (size_t i = 0; i < QL_ARRAY_SIZE(tok_kw); i++) {
        int cmp = strcmp(s, tok_kw[i]);
        if (cmp == 0) {
            lex->tok_kind = (ql_token_kind_t)(QL_TOKEN_KW_FALSE + i);
            if (lex->tok_kind == QL_TOKEN_KW___DEBUG__) {
                lex->tok_kind = QL_STATE_VM(ql_optimise_value) == 0 ? QL_TOKEN_KW_TRUE : QL_TOKEN_KW_FALSE;
            }
            break;
        } else if (cmp < 0) {
            break;
        }
    }
}

static void parse_operator(ql_lexer_t *lex) {
    const char *t = tok_enc;
    size_t tok_enc_index = 0;
    for (; *t != 0 && (uint8_t)*t != lex->chr0; t++) {
        if (*t == 'e' || *t == 'c') {
            t += 1;
        }
        tok_enc_index += 1;
    }

    next_char(lex);

    if (*t == 0) {
        lex->tok_kind = QL_TOKEN_INVALID;
    } else if (*t == '!') {
        if (is_char(lex, '=')) {
            next_char(lex);
            lex->tok_kind = QL_TOKEN_OP_NOT_EQUAL;
        } else {
            lex->tok_kind = QL_TOKEN_INVALID;
        }
    } else if (*t == '.') {
        if (is_char_and(lex, '.', '.') ) {
            next_char(lex);
            next_char(lex);
            lex->tok_kind = QL_TOKEN_ELLIPSIS;
        } else {
            lex->tok_kind = QL_TOKEN_DEL_PERIOD;
        }
    } else {
        t += 1;
        size_t t_index = tok_enc_index;
        while (*t == 'c' || *t == 'e') {
            t_index += 1;
            bool matches = (uint8_t)t[1] == lex->chr0;
            if (matches) {
                next_char(lex);
                tok_enc_index = t_index;
            }
            if (*t == 'c') {
                if (!matches) {
                    break;
                }
            } else if (matches) {
                break;
            }
            t += 2;
        }
        lex->tok_kind = (ql_token_kind_t)tok_enc_kind[tok_enc_index];

        if (lex->tok_kind == QL_TOKEN_DEL_PAREN_OPEN || lex->tok_kind == QL_TOKEN_DEL_BRACKET_OPEN
            || lex->tok_kind == QL_TOKEN_DEL_BRACE_OPEN) {
            lex->nested_bracket_level += 1;
        } else if (lex->tok_kind == QL_TOKEN_DEL_PAREN_CLOSE || lex->tok_kind == QL_TOKEN_DEL_BRACKET_CLOSE
                   || lex->tok_kind == QL_TOKEN_DEL_BRACE_CLOSE) {
            lex->nested_bracket_level -= 1;
        }
    }
}

// After a line feed at bracket level 0: the NEWLINE token, and the indentation
// of the next line compared with the stack.
static void parse_newline(ql_lexer_t *lex) {
    skip_whitespace(lex, false);
    lex->tok_kind = QL_TOKEN_NEWLINE;

    size_t num_spaces = lex->column - 1;
    if (num_spaces == indent_top(lex)) {
        return;
    }
    if (num_spaces > indent_top(lex)) {
        indent_push(lex, num_spaces);
        lex->emit_dent += 1;
        return;
    }
    while (num_spaces < indent_top(lex)) {
        indent_pop(lex);
        lex->emit_dent -= 1;
    }
    if (num_spaces != indent_top(lex)) {
        lex->tok_kind = QL_TOKEN_DEDENT_MISMATCH;
    }
}

void ql_lexer_to_next(ql_lexer_t *lex) {
    vstr_reset(&lex->vstr);

    bool had_physical_newline = skip_whitespace(lex, true);

    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = QL_TOKEN_DEDENT;
        lex->emit_dent += 1;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = QL_TOKEN_INDENT;
        lex->emit_dent -= 1;
    } else if (had_physical_newline) {
        parse_newline(lex);
    } else if (is_end(lex)) {
        lex->tok_kind = QL_TOKEN_END;
    } else if (is_string_or_bytes(lex)) {
        parse_strings(lex);
    } else if (is_head_of_identifier(lex)) {
        parse_name(lex);
    } else if (is_digit(lex) || (is_char(lex, '.') && is_following_digit(lex))) {
        parse_number(lex, is_char(lex, '.'));
    } else {
        parse_operator(lex);
    }
}

// --- making and freeing -------------------------------------------------------

// Closes the reader of a lexer whose making raised.
struct lexer_new_guard_t {
    nlr_jump_callback_node_t node;
    ql_lexer_t *lex;
};

static void lexer_new_guard_fun(void *ctx) {
    ql_lexer_free(static_cast<lexer_new_guard_t *>(ctx)->lex);
}

ql_lexer_t *ql_lexer_new(qstr src_name, ql_reader_t reader) {
    ql_lexer_t *lex = m_new_maybe<ql_lexer_t>(1);
    if (lex == nullptr) {
        reader.close(reader.data);
        m_malloc_fail(sizeof(ql_lexer_t));
    }
    lex->source_name = src_name;
    lex->reader = reader;

    lexer_new_guard_t guard;
    guard.lex = lex;
    nlr_push_jump_callback(&guard.node, lexer_new_guard_fun);

    lex->line = 1;
    lex->column = (ql_uint_t)-2; // the three priming reads below bring it to 1
    lex->emit_dent = 0;
    lex->nested_bracket_level = 0;
    lex->indent_level = m_new<uint16_t>(INDENT_LEVELS_INITIAL);
    lex->alloc_indent_level = INDENT_LEVELS_INITIAL;
    lex->num_indent_level = 1;
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, 32);
    vstr_init(&lex->inject_chrs, 0);
    vstr_init(&lex->fstring_args, 0);
    lex->inject_chrs_idx = 0;

    lex->chr0 = lex->chr1 = lex->chr2 = 0;
    next_char(lex);
    next_char(lex);
    next_char(lex);

    ql_lexer_to_next(lex);

    // A first token that is not at column 1 is an unexpected indent.
    if (lex->tok_column != 1 && lex->tok_kind != QL_TOKEN_NEWLINE) {
        lex->tok_kind = QL_TOKEN_INDENT;
    }

    nlr_pop_jump_callback(false);
    return lex;
}

ql_lexer_t *ql_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len) {
    ql_reader_t reader;
    ql_reader_new_mem(&reader, (const uint8_t *)str, len, free_len);
    return ql_lexer_new(src_name, reader);
}

void ql_lexer_free(ql_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->inject_chrs);
    vstr_clear(&lex->fstring_args);
    m_del(lex->indent_level);
    m_del(lex);
}

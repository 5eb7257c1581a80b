// The continuation test and tab completion of the interactive prompt.
#include "py/repl.h"

#include <cstring>

#include "py/objmodule.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "py/unicode.h"

// True when str begins with the word as a whole word.
static bool str_startswith_word(const char *str, const char *word) {
    size_t i;
    for (i = 0; word[i] != '\0'; i++) {
        if (str[i] != word[i]) {
            return false;
        }
    }
    return str[i] == '\0' || !unichar_isident((unsigned char)str[i]);
}

static bool starts_compound_statement(const char *input) {
    static const char *const compound_keywords[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    if (input[0] == '@') {
        return true;
    }
    for (const char *keyword : compound_keywords) {
        if (str_startswith_word(input, keyword)) {
            return true;
        }
    }
    return false;
}

// One quote character q at i: opens or closes a string of one or three
// quotes when the state allows, else is ordinary text.  Answers the bytes
// it takes.
static size_t step_quote(uint8_t *state, const char *i, char q, uint8_t one, uint8_t three) {
    if ((*state == QL_REPL_QUOTE_NONE || *state == three) && i[1] == q && i[2] == q) {
        *state = *state == three ? uint8_t{QL_REPL_QUOTE_NONE} : three;
        return 3;
    }
    if (*state == QL_REPL_QUOTE_NONE || *state == one) {
        *state = *state == one ? uint8_t{QL_REPL_QUOTE_NONE} : one;
    }
    return 1;
}

// Takes the byte at i, seeing the two after it (zeros past the text's end);
// answers the bytes taken.
static size_t scan_step(ql_repl_scan_t *s, const char *i) {
    if (*i == '\'') {
        return step_quote(&s->in_quote, i, '\'', QL_REPL_QUOTE_1_SINGLE, QL_REPL_QUOTE_3_SINGLE);
    }
    if (*i == '"') {
        return step_quote(&s->in_quote, i, '"', QL_REPL_QUOTE_1_DOUBLE, QL_REPL_QUOTE_3_DOUBLE);
    }
    if (*i == '\\' && (i[1] == '\'' || i[1] == '"' || i[1] == '\\')) {
        return s->in_quote != QL_REPL_QUOTE_NONE ? 2 : 1;
    }
    if (s->in_quote == QL_REPL_QUOTE_NONE) {
        static const char kOpen[] = "([{";
        static const char kClose[] = ")]}";
        if (const char *o = strchr(kOpen, *i); o != nullptr && *i != '\0') {
            s->depth[o - kOpen]++;
        } else if (const char *c = strchr(kClose, *i); c != nullptr && *i != '\0') {
            s->depth[c - kClose]--;
        }
    }
    return 1;
}

// Takes the bytes held back while at least `keep` of them remain (a byte is
// taken only once the two after it are known).
static void scan_take(ql_repl_scan_t *s, size_t keep) {
    while (s->held > keep) {
        char window[5] = {};
        memcpy(window, s->ahead, s->held);
        size_t n = scan_step(s, window);
        if (n > s->held) {
            n = s->held;
        }
        memmove(s->ahead, s->ahead + n, s->held - n);
        s->held = (uint8_t)(s->held - n);
    }
}

void ql_repl_scan_init(ql_repl_scan_t *s) {
    *s = ql_repl_scan_t{};
}

void ql_repl_scan_feed(ql_repl_scan_t *s, const char *text, size_t len) {
    for (size_t k = 0; k < len; k++) {
        char c = text[k];
        if (s->fed < sizeof(s->start) - 1) {
            s->start[s->fed] = c;
        }
        s->fed++;
        s->last = c;
        s->ahead[s->held++] = c;
        scan_take(s, 2);
    }
}

bool ql_repl_scan_continues(const ql_repl_scan_t *scan) {
    if (scan->fed == 0) {
        return false;
    }
    ql_repl_scan_t s = *scan;
    scan_take(&s, 0);
    if (s.in_quote == QL_REPL_QUOTE_3_SINGLE || s.in_quote == QL_REPL_QUOTE_3_DOUBLE) {
        return true;
    }
    if (s.in_quote == QL_REPL_QUOTE_NONE && (s.depth[0] > 0 || s.depth[1] > 0 || s.depth[2] > 0)) {
        return true;
    }
    if (s.last == '\\') {
        return true;
    }
    // The prompt joins lines with line feeds, so a compound statement ends
    // with the first empty line.
    return starts_compound_statement(s.start) && s.last != '\n';
}

bool ql_repl_continue_with_input(const char *input, size_t len) {
    ql_repl_scan_t s;
    ql_repl_scan_init(&s);
    ql_repl_scan_feed(&s, input, len);
    return ql_repl_scan_continues(&s);
}

// --- completion ----------------------------------------------------------------------

#define COMPLETION_COLUMN (16)
#define COMPLETION_LINE (4 * COMPLETION_COLUMN)

// Whether Ctrl-C (or the board's end) stopped an attribute's code that the
// completion ran: the completion then ends, offering nothing more.
static bool completion_stopped(void) {
    return QL_STATE_THREAD(ql_pending_exception) != QL_OBJ_NULL;
}

// With an object: whether it has the attribute (probing prints nothing and
// raises nothing).  Without: whether a built-in module has the name.
static bool test_qstr(ql_obj_t obj, qstr name) {
    if (obj != QL_OBJ_NULL) {
        warnings_action_t saved = QL_STATE_THREAD(warnings_action);
        QL_STATE_THREAD(warnings_action) = WARNINGS_IGNORE;
        ql_obj_t dest[2];
        ql_load_method_protected(obj, name, dest, true);
        QL_STATE_THREAD(warnings_action) = saved;
        return dest[0] != QL_OBJ_NULL;
    }
    return ql_map_lookup(&ql_builtin_module_map, QL_OBJ_NEW_QSTR(name), QL_MAP_LOOKUP) != nullptr ||
           ql_map_lookup(&ql_builtin_extensible_module_map, QL_OBJ_NEW_QSTR(name), QL_MAP_LOOKUP) != nullptr;
}

// Whether the interned string q begins with the prefix; an empty prefix
// offers no private names.
static bool qstr_matches(qstr q, const char *prefix, size_t prefix_len) {
    size_t d_len;
    const char *d = reinterpret_cast<const char *>(qstr_data(q, &d_len));
    if (prefix_len == 0) {
        return d_len == 0 || d[0] != '_';
    }
    return d_len >= prefix_len && memcmp(d, prefix, prefix_len) == 0;
}

static size_t qstr_total(void) {
    const qstr_pool_t *pool = QL_STATE_VM(last_pool);
    return pool->total_prev_len + pool->len;
}

static void print_candidates(const ql_print_t *print, ql_obj_t obj, qstr q_first, qstr q_last, const char *prefix,
                             size_t prefix_len) {
    size_t line_len = COMPLETION_LINE;
    for (qstr q = q_first; q <= q_last && !completion_stopped(); q++) {
        if (!qstr_matches(q, prefix, prefix_len) || !test_qstr(obj, q)) {
            continue;
        }
        size_t d_len;
        const char *d = reinterpret_cast<const char *>(qstr_data(q, &d_len));
        size_t gap = (line_len + COMPLETION_COLUMN - 1) / COMPLETION_COLUMN * COMPLETION_COLUMN - line_len;
        if (gap < 2) {
            gap += COMPLETION_COLUMN;
        }
        if (line_len + gap + d_len <= COMPLETION_LINE) {
            for (size_t j = 0; j < gap; j++) {
                ql_print_str(print, " ");
            }
            ql_print_strn(print, d, d_len, 0, ' ', 0);
            line_len += gap + d_len;
        } else {
            ql_printf(print, "\n%s", d);
            line_len = d_len;
        }
    }
    ql_print_str(print, "\n");
}

// Completes the last part of the name (prefix) against obj's attributes, or
// the built-in module names when obj is null.
static size_t complete_prefix(ql_obj_t obj, const char *line, const char *prefix, size_t prefix_len,
                              const ql_print_t *print, const char **compl_str) {
    qstr q_first = 0;
    qstr q_last = 0;
    size_t match_len = 0;
    size_t total = qstr_total();
    for (qstr q = 2; q < total; q++) {
        if (!qstr_matches(q, prefix, prefix_len) || !test_qstr(obj, q)) {
            if (completion_stopped()) {
                return 0;
            }
            continue;
        }
        size_t d_len;
        const char *d = reinterpret_cast<const char *>(qstr_data(q, &d_len));
        if (q_first == 0) {
            q_first = q;
            match_len = d_len;
        } else {
            const char *first = qstr_str(q_first);
            size_t j = prefix_len;
            while (j < match_len && j < d_len && first[j] == d[j]) {
                j++;
            }
            match_len = j;
        }
        q_last = q;
    }

    if (q_first == 0) {
        static const char import_str[] = "import ";
        if (prefix_len >= 1 && prefix_len <= 6 && prefix == line && memcmp(prefix, import_str, prefix_len) == 0) {
            *compl_str = import_str + prefix_len;
            return sizeof(import_str) - 1 - prefix_len;
        }
        return 0;
    }
    if (match_len > prefix_len || q_first == q_last) {
        *compl_str = qstr_str(q_first) + prefix_len;
        return match_len - prefix_len;
    }
    print_candidates(print, obj, q_first, q_last, prefix, prefix_len);
    return (size_t)-1;
}

size_t ql_repl_autocomplete(const char *str, size_t len, const ql_print_t *print, const char **compl_str) {
    const char *line = str;
    const char *top = str + len;
    // The name to complete: letters, digits, "." and "_" before the cursor.
    const char *start = top;
    while (start > str && (unichar_isident((unsigned char)start[-1]) || start[-1] == '.')) {
        start--;
    }

    ql_obj_t obj = QL_OBJ_FROM_PTR(&ql_module___main__);
    const char *part = start;
    for (;;) {
        const char *dot = part;
        while (dot < top && *dot != '.') {
            dot++;
        }
        if (dot == top) {
            if (len > 6 && strncmp(line, "import ", 7) == 0) {
                obj = QL_OBJ_NULL;
            }
            return complete_prefix(obj, line, part, (size_t)(top - part), print, compl_str);
        }
        qstr q = qstr_find_strn(part, (size_t)(dot - part));
        if (q == QL_QSTRnull) {
            return 0;
        }
        ql_obj_t dest[2];
        ql_load_method_protected(obj, q, dest, true);
        if (dest[0] == QL_OBJ_NULL || completion_stopped()) {
            return 0;
        }
        obj = dest[0];
        part = dot + 1;
    }
}

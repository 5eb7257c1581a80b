// Services of the interactive prompt: whether the text typed so far needs
// another line, and tab completion of the dotted name before the cursor.
#pragma once
#include <cstddef>
#include "py/qlprint.h"

#include <cstdint>

enum : uint8_t {
    QL_REPL_QUOTE_NONE,
    QL_REPL_QUOTE_1_SINGLE,
    QL_REPL_QUOTE_1_DOUBLE,
    QL_REPL_QUOTE_3_SINGLE,
    QL_REPL_QUOTE_3_DOUBLE,
};

// What decides whether the text typed so far needs another line, kept as the
// text goes by in a few bytes: a statement whose text no longer fits the heap
// is still followed to its end.
struct ql_repl_scan_t {
    size_t fed;
    int depth[3]; // open ( [ {
    char start[7]; // the first bytes, which say whether it is a compound statement
    char ahead[3]; // bytes held until the two after them are known
    uint8_t held;
    uint8_t in_quote;
    char last;
};

void ql_repl_scan_init(ql_repl_scan_t *s);
void ql_repl_scan_feed(ql_repl_scan_t *s, const char *text, size_t len);

// True when the text fed (all lines so far, joined by line feeds) needs more:
// an open triple-quoted string or bracket, a trailing backslash, or a
// compound statement not yet ended by an empty line.
bool ql_repl_scan_continues(const ql_repl_scan_t *s);
bool ql_repl_continue_with_input(const char *input, size_t len);

// Completes the name that ends the len bytes of str (the line up to the
// cursor) from the attributes of __main__ and the objects the dotted name
// leads to, or from the built-in module names after "import ".  Answers the
// number of bytes to insert, found at *compl_str (0 when there is nothing to
// insert), or (size_t)-1 after printing the candidates to print in columns.
size_t ql_repl_autocomplete(const char *str, size_t len, const ql_print_t *print, const char **compl_str);

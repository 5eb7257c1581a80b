// Services of the interactive prompt: whether the text typed so far needs
// another line, and tab completion of the dotted name before the cursor.
#pragma once
#include <cstddef>
#include "py/qlprint.h"

// True when input (all lines so far, joined by line feeds) needs more: an
// open triple-quoted string or bracket, a trailing backslash, or a compound
// statement not yet ended by an empty line.
bool ql_repl_continue_with_input(const char *input);

// Completes the name that ends the len bytes of str (the line up to the
// cursor) from the attributes of __main__ and the objects the dotted name
// leads to, or from the built-in module names after "import ".  Answers the
// number of bytes to insert, found at *compl_str (0 when there is nothing to
// insert), or (size_t)-1 after printing the candidates to print in columns.
size_t ql_repl_autocomplete(const char *str, size_t len, const ql_print_t *print, const char **compl_str);

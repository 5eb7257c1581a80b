// Line input on the console.
#pragma once
#include "py/misc.h"

// Clears the line history (at every interpreter start).
void readline_init0(void);
// Reads one line into `line` after writing `prompt`: 0 for a line,
// QL_READLINE_CTRL_C or QL_READLINE_CTRL_D.
int readline(vstr_t *line, const char *prompt);

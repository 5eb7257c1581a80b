// The console's line editor: reads one line into a growable buffer while
// echoing and editing it with VT100 sequences (cursor keys, insertion and
// deletion, UTF-8 characters, an eight-entry history, tab completion and
// automatic indentation of continuation lines).
#pragma once
#include "py/misc.h"
#include "py/repl.h"

// Control codes readline answers besides 0 (a completed line).
#define CHAR_CTRL_A (1)
#define CHAR_CTRL_B (2)
#define CHAR_CTRL_C (3)
#define CHAR_CTRL_D (4)
#define CHAR_CTRL_E (5)

// Clears the line history (at every interpreter start).
void readline_init0(void);
// Reads one line into `line` (appending to what it holds, which is not
// editable) after writing `prompt`: 0 for a line, else the control code.
int readline(vstr_t *line, const char *prompt);
// The steps of readline: start a read, then feed it bytes until the answer
// is not negative.
void readline_init(vstr_t *line, const char *prompt);
int readline_process_char(int c);
void readline_push_history(const char *line, size_t len);
// After a read the heap could not hold, reads the rest of its line without
// keeping it, up to the key that ends the line as it ends a read (CR or LF,
// Ctrl-C, or Ctrl-A..E on a line still empty), and answers that key as
// readline does.  The line's text, with the byte the read was taking, goes to
// `scan` (when not null).
int readline_drop_line(ql_repl_scan_t *scan);

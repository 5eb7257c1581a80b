// Running source code: a file, a REPL entry or a raw-REPL command compiled
// and run in the current interpreter, its outcome as a run exit code.
#pragma once
#include <cstdint>

#include "py/obj.h"
#include "py/parse.h"

// The result of one run.
struct pyexec_result_t {
    int return_code;
    ql_obj_t exception;
    int exception_line;
    char exception_filename[33];
};

typedef enum {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
} pyexec_mode_kind_t;

// Survives interpreter runs.
extern pyexec_mode_kind_t pyexec_mode_kind;

// Run exit codes.
#define PYEXEC_EXCEPTION 1
#define PYEXEC_KEYBOARD_INTERRUPT 130
#define PYEXEC_FORCED_EXIT 0x100
#define PYEXEC_RELOAD 0x800

// Source kinds and options of parse_compile_execute.
#define EXEC_PRINT_EOF 0x001
#define EXEC_IS_REPL 0x004
#define EXEC_SOURCE_VSTR 0x010
#define EXEC_SOURCE_FILENAME 0x020
#define EXEC_SOURCE_READER 0x040
#define EXEC_NO_INTERRUPT 0x080

// Compiles and runs `source` (a lexer, or what the source bits say); answers
// the run exit code and fills `result` (which may be null).
int parse_compile_execute(const void *source, ql_parse_input_kind_t input_kind, uint32_t exec_flags,
                          pyexec_result_t *result);
int pyexec_file(const char *filename, pyexec_result_t *result);

struct atexit_callback_t;
// Calls an exit callback's function with its stored arguments under the
// runner's exception handler, as a program run is: an exception is printed
// with its traceback (SystemExit and reload requests become result codes)
// and recorded in result when one is given.
void pyexec_exit_handler(const atexit_callback_t *callback, pyexec_result_t *result);
// The interactive modes; each runs until the mode ends and answers a run
// exit code (0: switch to the other mode).
int pyexec_friendly_repl(void);
int pyexec_raw_repl(void);

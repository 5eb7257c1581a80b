// What the core asks of the port and the supervisor: every function the
// interpreter calls but does not define.  The board's port and supervisor
// implement it; the core runner and the core's tests share one host
// implementation (tools/bk-core/core_host.cpp).  The console streams
// sys.stdin, sys.stdout and sys.stderr and ql_sys_stdout_print, the print
// sink over sys.stdout, come with it too.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/obj.h"
#include "py/port_memory.h"

struct vstr_t;
struct ql_reader_t;
struct ql_obj_fun_builtin_var_t;

// --- the port heap ----------------------------------------------------------------

// The largest block the port heap can give now.
size_t gc_get_max_new_split(void);

// --- collection -------------------------------------------------------------------

// The full collection driver: start, machine registers and stack, the
// further roots of the supervisor, end.
void gc_collect(void);

// --- interrupts, background work, waking ------------------------------------------

void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);
// Runs the supervisor's pending background work; called between bytecodes
// and in long loops.
void background_callback_run_all(void);
// What a piece of background work raised, reported where it ends that work
// alone: a line on the console; a keyboard interrupt or a reload request
// stays pending for the program.
void background_callback_report_error(ql_obj_t exc);
// Takes in, as a pending exception, what ends native work (Ctrl-C, the
// board's end, a watchdog's timeout) as the turn's simulated time passes,
// and does nothing else: no background work, no other thread's turn.  The check of a native primitive's turn
// (py/loopcheck.h), which must not let any code change what the primitive
// holds.
void ql_port_take_loop_input(void);
// A keyboard interrupt was made pending: wake whatever waits for input.
void ql_keyboard_interrupt_wake(void);
// What the calling thread takes for a keyboard interrupt or a reload
// request in the pending slot: `pending` itself (taken out of the slot), or
// something else to raise (QL_OBJ_NULL: nothing) while the slot keeps it.  A
// thread that runs code for the program in the background (a sound
// source's read) must not take the program's: that code ends its own way,
// and the program takes the exception where it is, once; the program's
// taking it ends such code too.  Called with interrupts disabled; never
// raises.
ql_obj_t ql_port_pending_for_thread(ql_obj_t pending);
// A keyboard interrupt or a reload taken by the program has unwound to
// where the program is between bytecodes (its handler, or the top of the
// run): the code other threads ran for it, asked to end when the program
// took the exception, ends here, so the handler sees the board as the
// exception left it (the sound those threads played has stopped).  No
// primitive holds anything here, so that code may run.
void ql_port_pending_reached(void);
// Whether the board's stop that ends the run was said already by the end's
// own line (a drive gone for good: the end names its file), so that a
// clean-up's close stopped by it reports nothing more.
bool ql_port_stop_said_by_the_end(void);

// --- waiting in select -----------------------------------------------------------

// A stream select waits on and the poll events it waits for.
struct ql_poll_wait_t {
    ql_obj_t stream;
    ql_uint_t events;
};
// Idles the main task between two passes of select's wait, until one of the
// `count` streams may show its events, `timeout_ms` has passed ((ql_uint_t)-1:
// no limit) or anything else wakes the main task (console input, Ctrl-C,
// background work).  Returns at once when a stream is one the port cannot
// watch, so the caller keeps looking in a loop.
void ql_port_poll_idle(const ql_poll_wait_t *streams, size_t count, ql_uint_t timeout_ms);

// --- faults -----------------------------------------------------------------------

// Restarts in safe mode for the given reason; never returns.
QL_NORETURN void reset_into_safe_mode(int reason);
// An exception with no handler to jump to; never returns.
QL_NORETURN void nlr_jump_fail(ql_obj_t val);
// Whether the machine stack in use is below the limit the recursion check
// raises at (ql_cstack_has_room), and a check of the port heap's consistency.
bool stack_ok(void);
void assert_heap_ok(void);

// --- console ----------------------------------------------------------------------

// Writes console output, line feeds as the console wants them.
void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len);
// The console's line editor: reads one line into line, without its
// terminator.  Answers 0 for a line, QL_READLINE_CTRL_C or QL_READLINE_CTRL_D.
#define QL_READLINE_CTRL_C (3)
#define QL_READLINE_CTRL_D (4)
int readline(vstr_t *line, const char *prompt);
// Reads and drops the rest of a line readline raised MemoryError on (the heap
// could not hold it), up to its end, so none of it is read later.
void readline_drop_rest(void);
// Waits for one byte of console input and answers it.
int ql_hal_stdin_rx_chr(void);
// sys.stdin, sys.stdout and sys.stderr: text streams over the console with
// fd 0, 1 and 2.
struct sys_stdio_obj_t {
    ql_obj_base_t base;
    int fd;
};
extern const sys_stdio_obj_t ql_sys_stdin_obj;
extern const sys_stdio_obj_t ql_sys_stdout_obj;
extern const sys_stdio_obj_t ql_sys_stderr_obj;

// --- files ------------------------------------------------------------------------

// What a path names, as the filesystem's import probe answers it.
typedef enum {
    QL_IMPORT_STAT_NO_EXIST = 0,
    QL_IMPORT_STAT_DIR = 1,
    QL_IMPORT_STAT_FILE = 2,
} ql_import_stat_t;
// What the zero-terminated path names; a path that does not exist or cannot
// be examined answers NO_EXIST, never raises.
ql_import_stat_t ql_vfs_import_stat(const char *path);
// A reader over a file, opened through the filesystem; OSError when the
// file cannot be opened.
void ql_reader_new_file(ql_reader_t *reader, qstr filename);
// The os module's stat: a 10-tuple, or OSError when the path is missing.
ql_obj_t common_hal_os_stat(const char *path);
// The built-in open of the filesystem (ql_vfs_open_obj), listed in builtins
// and io; null in a program without a filesystem (the core runner), whose
// tables then leave open out.
extern const ql_obj_fun_builtin_var_t *const ql_port_open_obj;

// --- tracing ----------------------------------------------------------------------

// Whether a trace is being written; a sample of the collected heap's use in
// bytes on its trace track (called only while a trace is written).
bool perfetto_start(void);
void ql_port_trace_heap_used(size_t bytes);

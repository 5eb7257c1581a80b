// The two interactive modes on the console: the friendly REPL (prompts,
// control keys, continuation lines, paste mode) for people, and the raw REPL
// with its raw-paste flow control for host tools.
#include <cstring>

#include "py/compile.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/qlprint.h"
#include "py/qlstate.h"
#include "py/reader.h"
#include "py/repl.h"
#include "py/runtime.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/shared/serial.h"

namespace {

constexpr const char *kBanner =
    "\r\nVandrell Brasswick 11.0.0-alpha.3 on 2026-11-12; Native simulator - native_sim with native (Zephyr)\r\n";
constexpr size_t kLineAlloc = 32;
// Raw paste: half of a 256-byte receive buffer per window.
constexpr uint16_t kRawPasteWindow = 128;

bool leaves_repl(int code) {
    return (code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) != 0;
}

// The raw-paste stream: bytes from the console with a window-free signal
// (0x01) after each window the parser consumed.
struct ql_reader_stdin_t {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
};

ql_uint_t raw_paste_readbyte(void *data) {
    auto *r = static_cast<ql_reader_stdin_t *>(data);
    if (r->eof) {
        return QL_READER_EOF;
    }
    int c = ql_hal_stdin_rx_chr();
    if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
        r->eof = true;
        ql_hal_stdout_tx_strn("\x04", 1);
        if (c == CHAR_CTRL_C) {
            ql_obj_t kbd = QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception));
            ql_obj_exception_clear_traceback(kbd);
            nlr_raise(kbd);
        }
        return QL_READER_EOF;
    }
    if (--r->window_remain == 0) {
        ql_hal_stdout_tx_strn("\x01", 1);
        r->window_remain = r->window_max;
    }
    return (ql_uint_t)c;
}

void raw_paste_close(void *data) {
    auto *r = static_cast<ql_reader_stdin_t *>(data);
    if (r->eof) {
        return;
    }
    r->eof = true;
    ql_hal_stdout_tx_strn("\x04", 1);
    // The host keeps sending until it sees the end: drop the rest.
    for (;;) {
        int c = ql_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
            return;
        }
    }
}

int raw_paste(void) {
    ql_hal_stdout_tx_strn("R\x01", 2);
    ql_reader_stdin_t state = {false, kRawPasteWindow, kRawPasteWindow};
    const char header[3] = {(char)(kRawPasteWindow & 0xFF), (char)(kRawPasteWindow >> 8), 0x01};
    ql_hal_stdout_tx_strn(header, 3);
    ql_reader_t reader = {&state, raw_paste_readbyte, raw_paste_close};
    return parse_compile_execute(&reader, QL_PARSE_FILE_INPUT, EXEC_PRINT_EOF | EXEC_SOURCE_READER, nullptr);
}

bool is_memory_error(ql_obj_t exc) {
    return ql_obj_is_subclass_fast(QL_OBJ_FROM_PTR(ql_obj_get_type(exc)), QL_OBJ_FROM_PTR(&ql_type_MemoryError));
}

// Gives an entry's buffer back but for a little, shrunk in place, which
// needs no room a full heap may not have.
void release_line(vstr_t *line) {
    vstr_reset(line);
    void *kept = m_realloc_maybe(line->buf, kLineAlloc, false);
    if (kept != nullptr) {
        line->buf = static_cast<char *>(kept);
        line->alloc = kLineAlloc;
    }
}

// Reads one console entry into line with read_entry, answering the key that
// ended it.  An entry larger than the heap is not kept: its text is dropped
// (its buffer too, as the next entry needs the room) and drop_rest reads and
// drops the rest of it, so that none of it runs as a later entry; it answers
// the key that ended it, and *error holds the MemoryError (else null).  When
// scan is given it has taken the line's first scan->fed bytes, and takes the
// rest of the text before drop_rest follows it.
int read_entry_within_heap(vstr_t *line, int (*read_entry)(vstr_t *), ql_repl_scan_t *scan,
                           int (*drop_rest)(ql_repl_scan_t *), ql_obj_t *error) {
    *error = QL_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int end = read_entry(line);
        nlr_pop();
        return end;
    }
    if (!is_memory_error(nlr.ret_val)) {
        nlr_jump(nlr.ret_val);
    }
    *error = nlr.ret_val;
    if (scan != nullptr && line->len > scan->fed) {
        ql_repl_scan_feed(scan, line->buf + scan->fed, line->len - scan->fed);
    }
    release_line(line);
    return drop_rest(scan);
}

// Reads and drops console input up to a key of ends; answers it.
int drop_up_to(const char *ends) {
    for (;;) {
        int c = ql_hal_stdin_rx_chr();
        if (c != 0 && strchr(ends, c) != nullptr) {
            return c;
        }
    }
}

int drop_paste(ql_repl_scan_t *) {
    return drop_up_to("\x03\x04");
}

// Ctrl-C ends it too, as it drops what came before it in a command.
int drop_raw_command(ql_repl_scan_t *) {
    return drop_up_to("\x01\x02\x03\x04");
}

// Drops the rest of a statement of the friendly REPL: the rest of its line,
// then every line the REPL would have read as part of it (shown with their
// prompts), by the same rule, up to the line that ends it, Ctrl-C or Ctrl-D.
int drop_statement(ql_repl_scan_t *scan) {
    int end = readline_drop_line(scan);
    while (end != CHAR_CTRL_C && end != CHAR_CTRL_D && ql_repl_scan_continues(scan)) {
        ql_repl_scan_feed(scan, "\n", 1);
        ql_hal_stdout_tx_str("\r\n... ");
        end = readline_drop_line(scan);
    }
    return end;
}

// Ends the echoed text and shows why an entry larger than the heap was
// dropped; false when none was.
bool show_dropped(ql_obj_t error) {
    if (error == QL_OBJ_NULL) {
        return false;
    }
    ql_hal_stdout_tx_str("\r\n");
    ql_obj_print_exception(&ql_plat_print, error);
    return true;
}

int read_first_line(vstr_t *line) {
    return readline(line, ">>> ");
}

int read_continuation_line(vstr_t *line) {
    vstr_add_byte(line, '\n');
    return readline(line, "... ");
}

// Reads a paste into line up to Ctrl-D or Ctrl-C, echoing it; answers that
// key.
int read_paste(vstr_t *line) {
    for (;;) {
        int c = ql_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
            return c;
        }
        vstr_add_byte(line, (uint8_t)c);
        if (c == '\r') {
            ql_hal_stdout_tx_str("\r\n=== ");
        } else {
            char b = (char)c;
            ql_hal_stdout_tx_strn(&b, 1);
        }
    }
}

// Paste mode: text taken as typed up to Ctrl-D and run as a file; -1 when
// Ctrl-C abandoned it or it was larger than the heap (none of it runs).
int paste_mode(vstr_t *line) {
    ql_hal_stdout_tx_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    ql_obj_t error;
    int end = read_entry_within_heap(line, read_paste, nullptr, drop_paste, &error);
    if (show_dropped(error)) {
        return -1;
    }
    ql_hal_stdout_tx_str("\r\n");
    if (end != CHAR_CTRL_D) {
        return -1;
    }
    return parse_compile_execute(line, QL_PARSE_FILE_INPUT, EXEC_IS_REPL | EXEC_SOURCE_VSTR, nullptr);
}

bool is_raw_paste_request(const vstr_t *line) {
    return line->len == 2 && line->buf[0] == CHAR_CTRL_E;
}

// Reads a raw REPL command into line; answers the key that ended it: Ctrl-D
// (the command, or a raw-paste request that ends with Ctrl-A), Ctrl-A (start
// again) or Ctrl-B (leave).  Ctrl-C drops what came before it.
int read_raw_command(vstr_t *line) {
    for (;;) {
        int c = ql_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_A) {
            return is_raw_paste_request(line) ? CHAR_CTRL_D : CHAR_CTRL_A;
        }
        if (c == CHAR_CTRL_B || c == CHAR_CTRL_D) {
            return c;
        }
        if (c == CHAR_CTRL_C) {
            vstr_reset(line);
        } else {
            vstr_add_byte(line, (uint8_t)c);
        }
    }
}

// Reads continuation lines while the statement needs them; scan has taken
// the text read so far.  False when Ctrl-C abandoned the entry or it outgrew
// the heap.
bool read_continuation(vstr_t *line, ql_repl_scan_t *scan) {
    for (;;) {
        ql_repl_scan_feed(scan, line->buf + scan->fed, line->len - scan->fed);
        if (!ql_repl_scan_continues(scan)) {
            return true;
        }
        ql_repl_scan_feed(scan, "\n", 1);
        ql_obj_t error;
        int r = read_entry_within_heap(line, read_continuation_line, scan, drop_statement, &error);
        if (show_dropped(error)) {
            return false;
        }
        if (r == CHAR_CTRL_C) {
            ql_hal_stdout_tx_str("\r\n");
            return false;
        }
        if (r == CHAR_CTRL_D) {
            return true;
        }
    }
}

// Leaves the REPL for the other one.
int switch_mode(vstr_t *line, pyexec_mode_kind_t mode) {
    ql_hal_stdout_tx_str("\r\n");
    vstr_clear(line);
    pyexec_mode_kind = mode;
    return 0;
}

} // namespace

int pyexec_raw_repl(void) {
    vstr_t line;
    vstr_init(&line, kLineAlloc);
raw_repl_reset:
    ql_hal_stdout_tx_str("raw REPL; CTRL-B to exit\r\n");
    for (;;) {
        vstr_reset(&line);
        ql_hal_stdout_tx_str(">");
        ql_obj_t error;
        int end;
        do {
            // Ctrl-C ends a dropped command as it drops one being read: a
            // new command follows.
            end = read_entry_within_heap(&line, read_raw_command, nullptr, drop_raw_command, &error);
        } while (end == CHAR_CTRL_C);
        if (error != QL_OBJ_NULL) {
            // Answered as a command whose run raised the error, whatever key
            // ended it; none of it runs.
            ql_hal_stdout_tx_str("OK\x04");
            ql_obj_print_exception(&ql_plat_print, error);
            ql_hal_stdout_tx_str("\x04");
        }
        if (end == CHAR_CTRL_A) {
            goto raw_repl_reset;
        }
        if (end == CHAR_CTRL_B) {
            return switch_mode(&line, PYEXEC_MODE_FRIENDLY_REPL);
        }
        if (error != QL_OBJ_NULL) {
            continue;
        }
        int code;
        if (is_raw_paste_request(&line)) {
            if (line.buf[1] != 'A') {
                ql_hal_stdout_tx_strn("R\x00", 2);
                continue;
            }
            code = raw_paste();
            if (code & PYEXEC_FORCED_EXIT) {
                vstr_clear(&line);
                return code;
            }
            continue;
        }
        ql_hal_stdout_tx_str("OK");
        if (line.len == 0) {
            ql_hal_stdout_tx_str("\r\n");
            vstr_clear(&line);
            return PYEXEC_FORCED_EXIT;
        }
        code = parse_compile_execute(&line, QL_PARSE_FILE_INPUT, EXEC_PRINT_EOF | EXEC_SOURCE_VSTR, nullptr);
        if (leaves_repl(code)) {
            vstr_clear(&line);
            return code;
        }
    }
}

int pyexec_friendly_repl(void) {
    vstr_t line;
    vstr_init(&line, kLineAlloc);
friendly_repl_reset:
    ql_hal_stdout_tx_str(kBanner);
    for (;;) {
        QL_STATE_THREAD(gc_lock_depth) = 0;
        vstr_reset(&line);
        int r;
        ql_obj_t error = QL_OBJ_NULL;
        ql_repl_scan_t scan;
        ql_repl_scan_init(&scan);
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            r = read_entry_within_heap(&line, read_first_line, &scan, drop_statement, &error);
            nlr_pop();
        } else if (nlr.ret_val == QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception))) {
            // A reload (or the board's end) while waiting for input leaves
            // the REPL, as it stops an entry that runs.
            ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
            vstr_clear(&line);
            return PYEXEC_RELOAD;
        } else {
            // Another exception pending while waiting for input: report it
            // and take the text typed so far as the entry.
            ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
            ql_hal_stdout_tx_str("\r\n");
            ql_obj_print_exception(&ql_plat_print, nlr.ret_val);
            r = 0;
        }
        if (show_dropped(error)) {
            continue;
        }
        int code;
        if (r == CHAR_CTRL_A) {
            return switch_mode(&line, PYEXEC_MODE_RAW_REPL);
        } else if (r == CHAR_CTRL_B) {
            ql_hal_stdout_tx_str("\r\n");
            goto friendly_repl_reset;
        } else if (r == CHAR_CTRL_C) {
            ql_hal_stdout_tx_str("\r\n");
            continue;
        } else if (r == CHAR_CTRL_D) {
            ql_hal_stdout_tx_str("\r\n");
            vstr_clear(&line);
            return PYEXEC_FORCED_EXIT;
        } else if (r == CHAR_CTRL_E) {
            code = paste_mode(&line);
            if (code < 0) {
                continue;
            }
        } else {
            if (line.len == 0 || !read_continuation(&line, &scan)) {
                continue;
            }
            code = parse_compile_execute(&line, QL_PARSE_SINGLE_INPUT, EXEC_IS_REPL | EXEC_SOURCE_VSTR, nullptr);
        }
        if (leaves_repl(code)) {
            vstr_clear(&line);
            return code;
        }
    }
}

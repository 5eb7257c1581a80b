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

// Paste mode: text taken as typed up to Ctrl-D and run as a file; -1 when
// Ctrl-C abandoned it.
// Reads a paste into line up to Ctrl-D (true) or Ctrl-C (false), echoing it.
bool read_paste(vstr_t *line) {
    for (;;) {
        int c = ql_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
            return c == CHAR_CTRL_D;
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

int paste_mode(vstr_t *line) {
    ql_hal_stdout_tx_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    bool finished;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        finished = read_paste(line);
        nlr_pop();
    } else if (ql_obj_is_subclass_fast(QL_OBJ_FROM_PTR(ql_obj_get_type(nlr.ret_val)),
                                       QL_OBJ_FROM_PTR(&ql_type_MemoryError))) {
        // A paste larger than the heap runs not at all: the rest of it is
        // read and dropped up to its Ctrl-D, so that none of it runs as
        // lines typed at the prompt, and the error says why.
        vstr_reset(line);
        for (int c = 0; c != CHAR_CTRL_C && c != CHAR_CTRL_D;) {
            c = ql_hal_stdin_rx_chr();
        }
        ql_hal_stdout_tx_str("\r\n");
        ql_obj_print_exception(&ql_plat_print, nlr.ret_val);
        return -1;
    } else {
        nlr_jump(nlr.ret_val);
    }
    ql_hal_stdout_tx_str("\r\n");
    if (!finished) {
        return -1;
    }
    return parse_compile_execute(line, QL_PARSE_FILE_INPUT, EXEC_IS_REPL | EXEC_SOURCE_VSTR, nullptr);
}

// Reads continuation lines while the statement needs them; false when
// Ctrl-C abandoned the entry.
bool read_continuation(vstr_t *line) {
    while (ql_repl_continue_with_input(vstr_null_terminated_str(line))) {
        vstr_add_byte(line, '\n');
        int r = readline(line, "... ");
        if (r == CHAR_CTRL_C) {
            ql_hal_stdout_tx_str("\r\n");
            return false;
        }
        if (r == CHAR_CTRL_D) {
            break;
        }
    }
    return true;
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
        for (;;) {
            int c = ql_hal_stdin_rx_chr();
            if (c == CHAR_CTRL_A) {
                if (line.len == 2 && line.buf[0] == CHAR_CTRL_E) {
                    break;
                }
                goto raw_repl_reset;
            }
            if (c == CHAR_CTRL_B) {
                ql_hal_stdout_tx_str("\r\n");
                vstr_clear(&line);
                pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                return 0;
            }
            if (c == CHAR_CTRL_C) {
                vstr_reset(&line);
            } else if (c == CHAR_CTRL_D) {
                break;
            } else {
                vstr_add_byte(&line, (uint8_t)c);
            }
        }
        int code;
        if (line.len == 2 && line.buf[0] == CHAR_CTRL_E) {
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
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            r = readline(&line, ">>> ");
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
        int code;
        if (r == CHAR_CTRL_A) {
            ql_hal_stdout_tx_str("\r\n");
            vstr_clear(&line);
            pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
            return 0;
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
            if (line.len == 0 || !read_continuation(&line)) {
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

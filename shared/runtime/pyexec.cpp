// The file runner: compiles and runs one source in the current interpreter,
// with Ctrl-C armed while compiled code runs, and turns the outcome into a
// run exit code: 0, 1 an exception, 130 KeyboardInterrupt, 0x100 with the
// SystemExit value, 0x800 the reload exception.
#include "shared/runtime/pyexec.h"

#include <cstring>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objtype.h"
#include "py/qlprint.h"
#include "py/qlstate.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "shared-bindings/atexit/__init__.h"
#include "shared/runtime/interrupt_char.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

namespace {

constexpr int kCtrlC = 3;
constexpr char kEof = 0x04;

ql_lexer_t *make_lexer(const void *source, uint32_t exec_flags) {
    if (exec_flags & EXEC_SOURCE_VSTR) {
        const vstr_t *vstr = static_cast<const vstr_t *>(source);
        return ql_lexer_new_from_str_len(QL_QSTR__lt_stdin_gt_, vstr->buf, vstr->len, 0);
    }
    if (exec_flags & EXEC_SOURCE_READER) {
        return ql_lexer_new(QL_QSTR__lt_stdin_gt_, *static_cast<const ql_reader_t *>(source));
    }
    if (exec_flags & EXEC_SOURCE_FILENAME) {
        return ql_lexer_new_from_file(qstr_from_str(static_cast<const char *>(source)));
    }
    return static_cast<ql_lexer_t *>(const_cast<void *>(source));
}

// The exit code of an exception that ended the run; prints what the user
// must see.  Ctrl-C stays an interrupt while the report prints (unless the
// run had it off), so that a report that never ends can be stopped; *exc
// becomes the interrupt when one did.
int exception_code(ql_obj_t *exc_io, bool interruptible) {
    ql_obj_t exc = *exc_io;
    if (ql_obj_is_subclass_fast(QL_OBJ_FROM_PTR(ql_obj_get_type(exc)), QL_OBJ_FROM_PTR(&ql_type_SystemExit))) {
        ql_obj_t value = ql_obj_exception_get_value(exc);
        if (value == ql_const_none) {
            return PYEXEC_FORCED_EXIT;
        }
        if (ql_obj_is_small_int(value) || ql_obj_is_type(value, &ql_type_int)) {
            return (int)ql_obj_int_get_truncated(value) | PYEXEC_FORCED_EXIT;
        }
        // A Ctrl-C cuts the value's text short; the run still ends as the
        // program asked.
        if (interruptible) {
            ql_hal_set_interrupt_char(kCtrlC);
        }
        ql_obj_print_final_exit_value(&ql_plat_print, value);
        ql_hal_set_interrupt_char(-1);
        return 1 | PYEXEC_FORCED_EXIT;
    }
    if (exc == QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception))) {
        return PYEXEC_RELOAD;
    }
    if (interruptible) {
        ql_hal_set_interrupt_char(kCtrlC);
    }
    exc = ql_obj_print_final_exception(&ql_plat_print, exc);
    ql_hal_set_interrupt_char(-1);
    *exc_io = exc;
    if (ql_obj_is_subclass_fast(QL_OBJ_FROM_PTR(ql_obj_get_type(exc)),
                                QL_OBJ_FROM_PTR(&ql_type_KeyboardInterrupt))) {
        return PYEXEC_KEYBOARD_INTERRUPT;
    }
    return PYEXEC_EXCEPTION;
}

void record_exception(pyexec_result_t *result, ql_obj_t exc) {
    result->exception = exc;
    result->exception_line = -1;
    if (!ql_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n;
    ql_uint_t *values;
    ql_obj_exception_get_traceback(exc, &n, &values);
    if (values != nullptr && n >= 2) {
        result->exception_line = (int)values[1];
        strncpy(result->exception_filename, qstr_str((qstr)values[0]), 32);
        result->exception_filename[32] = '\0';
    }
}

} // namespace

int parse_compile_execute(const void *source, ql_parse_input_kind_t input_kind, uint32_t exec_flags,
                          pyexec_result_t *result) {
    // Set on both paths of the handler, hence volatile.
    volatile int code = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_lexer_t *lex = make_lexer(source, exec_flags);
        qstr source_name = lex->source_name;
        if (input_kind == QL_PARSE_FILE_INPUT) {
            ql_store_global(QL_QSTR___file__, QL_OBJ_NEW_QSTR(source_name));
        }
        ql_parse_tree_t tree = ql_parse(lex, input_kind);
        ql_obj_t module_fun = ql_compile(&tree, source_name, exec_flags & EXEC_IS_REPL);
        if (input_kind == QL_PARSE_FILE_INPUT) {
            gc_collect();
        }
        if (!(exec_flags & EXEC_NO_INTERRUPT)) {
            ql_hal_arm_interrupt_char_for_run(kCtrlC);
        }
        // The program's own first check raises an interrupt already waiting
        // (one the arming found in the input held back), so its report
        // names the line it stopped, not a call that never began.
        ql_call_function_n_kw_no_turn(module_fun, 0, 0, nullptr);
        ql_hal_set_interrupt_char(-1);
        ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
        if (exec_flags & EXEC_PRINT_EOF) {
            ql_print_strn(&ql_plat_print, &kEof, 1, 0, ' ', 0);
        }
    } else {
        ql_hal_set_interrupt_char(-1);
        ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        if (exec_flags & EXEC_SOURCE_READER) {
            const ql_reader_t *reader = static_cast<const ql_reader_t *>(source);
            reader->close(reader->data);
        }
        if (exec_flags & EXEC_PRINT_EOF) {
            ql_print_strn(&ql_plat_print, &kEof, 1, 0, ' ', 0);
        }
        ql_obj_t exc = nlr.ret_val;
        code = exception_code(&exc, !(exec_flags & EXEC_NO_INTERRUPT));
        if (result != nullptr) {
            record_exception(result, exc);
        }
    }
    if (result != nullptr) {
        result->return_code = code;
    }
    if (exec_flags & EXEC_PRINT_EOF) {
        ql_print_strn(&ql_plat_print, &kEof, 1, 0, ' ', 0);
    }
    return code;
}

void pyexec_exit_handler(const atexit_callback_t *callback, pyexec_result_t *result) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_call_function_n_kw(callback->func, callback->n_pos, callback->n_kw, callback->args);
        nlr_pop();
        if (result != nullptr) {
            result->return_code = 0;
        }
        return;
    }
    ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    ql_obj_t exc = nlr.ret_val;
    int code = exception_code(&exc, true);  // prints the exception
    if (result != nullptr) {
        record_exception(result, exc);
        result->return_code = code;
    }
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, QL_PARSE_FILE_INPUT, EXEC_SOURCE_FILENAME, result);
}

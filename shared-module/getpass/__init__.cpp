// Reading a password from the console: nothing typed is echoed; backspace
// and delete take back a byte, carriage return ends the line.
#include "shared-bindings/getpass/__init__.h"

#include "py/misc.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// Adds a typed byte to the password.  A password larger than the heap
// raises MemoryError once the rest of its line is read and dropped unseen,
// so no later read or command gets (or shows) any of it.
void take_byte(vstr_t *password, uint8_t c) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vstr_add_byte(password, c);
        nlr_pop();
        return;
    }
    vstr_clear(password);
    for (int d = 0; d != '\r';) {
        d = ql_hal_stdin_rx_chr();
        if (d == 3) {
            ql_raise_msg(&ql_type_KeyboardInterrupt, QL_NO_MSG);
        }
    }
    nlr_jump(nlr.ret_val);
}

} // namespace

ql_obj_t shared_module_getpass_getpass(const char *prompt, const ql_print_t *print) {
    vstr_t password;
    // The heap is asked at the first typed byte, where a full one drops the
    // line unseen.
    vstr_init_empty(&password);
    ql_print_str(print, prompt);
    for (;;) {
        int c = ql_hal_stdin_rx_chr();
        if (c == 3) {
            ql_raise_msg(&ql_type_KeyboardInterrupt, QL_NO_MSG);
        } else if (c == 4) {
            if (password.len == 0) {
                ql_raise_msg(&ql_type_EOFError, QL_NO_MSG);
            }
        } else if (c == 8 || c == 127) {
            if (password.len > 0) {
                vstr_cut_tail_bytes(&password, 1);
            }
        } else if (c == '\r') {
            break;
        } else if (c > 31) {
            take_byte(&password, (uint8_t)c);
        }
    }
    ql_print_str(&ql_plat_print, "\r\n");
    if (password.buf == nullptr) {
        return QL_OBJ_NEW_QSTR(QL_QSTR_);
    }
    return ql_obj_new_str_from_vstr(&password);
}

// Reading a password from the console: nothing typed is echoed; backspace
// and delete take back a byte, carriage return ends the line.
#include "shared-bindings/getpass/__init__.h"

#include "py/misc.h"
#include "py/objstr.h"
#include "py/runtime.h"

ql_obj_t shared_module_getpass_getpass(const char *prompt, const ql_print_t *print) {
    vstr_t password;
    vstr_init(&password, 16);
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
            vstr_add_byte(&password, (uint8_t)c);
        }
    }
    ql_print_str(&ql_plat_print, "\r\n");
    return ql_obj_new_str_from_vstr(&password);
}

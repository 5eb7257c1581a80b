// Line input in its simplest form: bytes echoed up to Enter, Backspace
// removes the last one, Ctrl-C abandons the line and Ctrl-D on an empty
// line ends the input.  The full line editor replaces it (issue 22).
#include "shared/readline/readline.h"

#include "py/builtin.h"
#include "py/qlstate.h"
#include "supervisor/shared/serial.h"

void readline_init0(void) {
    for (auto &entry : QL_STATE_VM(readline_hist)) {
        entry = nullptr;
    }
}

int readline(vstr_t *line, const char *prompt) {
    ql_hal_stdout_tx_str(prompt);
    for (;;) {
        int c = ql_hal_stdin_rx_chr();
        switch (c) {
            case '\r':
            case '\n':
                ql_hal_stdout_tx_str("\r\n");
                return 0;
            case QL_READLINE_CTRL_C:
                return QL_READLINE_CTRL_C;
            case QL_READLINE_CTRL_D:
                if (line->len == 0) {
                    return QL_READLINE_CTRL_D;
                }
                break;
            case 0x08:
            case 0x7F:
                if (line->len > 0) {
                    vstr_cut_tail_bytes(line, 1);
                    ql_hal_stdout_tx_str("\b \b");
                }
                break;
            default:
                if (c >= 0x20) {
                    char byte = (char)c;
                    vstr_add_byte(line, (uint8_t)c);
                    ql_hal_stdout_tx_strn(&byte, 1);
                }
                break;
        }
    }
}

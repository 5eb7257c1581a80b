// The interpreter's standard streams over the console: input waits running
// background work and pending exceptions; output converts line ends and,
// while boot.py runs, is captured for /boot_out.txt.
#include <cstring>

#include "py/runtime.h"
#include "py/translate.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_leds.h"

namespace {
constexpr size_t kBootOutputMax = 512;

// Appends to the capture; past its limit the cut text is followed by the
// truncation notice and a line feed, and capturing stops.
void capture_boot_output(const char *str, size_t len) {
    size_t notice_len = decompress_length(QL_MSG(boot_out_truncated));
    size_t room = kBootOutputMax - notice_len;
    if (boot_output->len + len <= room) {
        vstr_add_strn(boot_output, str, len);
        return;
    }
    vstr_add_strn(boot_output, str, room - boot_output->len);
    char notice[notice_len];
    vstr_add_str(boot_output, decompress(QL_MSG(boot_out_truncated), notice));
    vstr_add_byte(boot_output, '\n');
    boot_output = nullptr;
}
} // namespace

vstr_t *boot_output;

int ql_hal_stdin_rx_chr(void) {
    for (;;) {
        background_callback_run_all();
        ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        // A byte counted may be gone when read (a Ctrl-C from the client
        // empties its input): then the wait goes on.
        int c = serial_bytes_available() != 0 ? serial_read() : -1;
        if (c != -1) {
            toggle_rx_led();
            return c;
        }
        // Received bytes, queued callbacks and pending exceptions all wake
        // the main task, so waiting costs the host nothing.
        port_idle_until_interrupt();
    }
}

void ql_hal_stdout_tx_strn(const char *str, size_t len) {
    toggle_tx_led();
    if (boot_output != nullptr) {
        capture_boot_output(str, len);
    }
    serial_write_substring(str, (uint32_t)len);
}

void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    bool last_cr = false;
    while (len > 0) {
        if (*str == '\n' && !last_cr) {
            ql_hal_stdout_tx_strn("\r", 1);
        }
        // The longest run up to the next LF that needs a CR before it.
        size_t run = 0;
        do {
            last_cr = str[run] == '\r';
            run++;
        } while (run < len && !(str[run] == '\n' && !last_cr));
        ql_hal_stdout_tx_strn(str, run);
        str += run;
        len -= run;
    }
}

void ql_hal_stdout_tx_str(const char *str) {
    ql_hal_stdout_tx_strn(str, strlen(str));
}

uintptr_t ql_hal_stdio_poll(uintptr_t flags) {
    if ((flags & 1) && serial_bytes_available() != 0) {
        return 1;
    }
    return 0;
}

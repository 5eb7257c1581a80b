// The console's endpoints.  Output fans out to every enabled endpoint and
// input comes from the first endpoint that has a byte: the web service's
// websocket console, then the keys of the display stream's viewer, then the
// port's UART.  Output also goes to the display console while it is
// started.
#include "supervisor/shared/serial.h"

#include <cstring>

#include "shared-bindings/terminalio/Terminal.h"
#include "supervisor/port_serial.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/web_workflow/display_stream.h"
#include "supervisor/shared/web_workflow/websocket.h"

namespace {
bool _serial_console_write_disabled;
bool _serial_display_write_disabled;
bool _serial_console_early_inited;
} // namespace

void serial_early_init(void) {
    if (_serial_console_early_inited) {
        return;
    }
    port_serial_early_init();
    _serial_console_early_inited = true;
}

void serial_init(void) {
}

bool serial_connected(void) {
    return websocket_connected() || port_serial_connected();
}

int serial_read(void) {
    if (websocket_available() > 0) {
        return websocket_read_char();
    }
    if (display_stream_available() > 0) {
        return display_stream_read_char();
    }
    if (port_serial_bytes_available() > 0) {
        return (uint8_t)port_serial_read();
    }
    return -1;
}

uint32_t serial_bytes_available(void) {
    return websocket_available() + display_stream_available() + port_serial_bytes_available();
}

void serial_interrupt_char_armed(void) {
    websocket_interrupt_char_armed();
    display_stream_interrupt_char_armed();
    port_serial_interrupt_char_armed();
}

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    if (!_serial_console_write_disabled) {
        websocket_write(text, length);
        port_serial_write_substring(text, length);
    }
    if (!_serial_display_write_disabled && supervisor_terminal_started()) {
        int errcode;
        common_hal_terminalio_terminal_write(&supervisor_terminal, reinterpret_cast<const uint8_t *>(text), length,
                                             &errcode);
    }
    return length;
}

void serial_write(const char *text) {
    serial_write_substring(text, (uint32_t)strlen(text));
}

bool serial_console_write_disable(bool disabled) {
    bool previous = _serial_console_write_disabled;
    _serial_console_write_disabled = disabled;
    return previous;
}

bool serial_display_write_disable(bool disabled) {
    bool previous = _serial_display_write_disabled;
    _serial_display_write_disabled = disabled;
    return previous;
}

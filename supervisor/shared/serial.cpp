// The console's endpoints.  Output fans out to every enabled endpoint and
// input comes from the first endpoint that has a byte; the display terminal
// and the web console join as they are built, beside the port's UART.
#include "supervisor/shared/serial.h"

#include <cstring>

#include "supervisor/port_serial.h"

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
    return port_serial_connected();
}

char serial_read(void) {
    if (port_serial_bytes_available() > 0) {
        return port_serial_read();
    }
    return (char)0xFF;
}

uint32_t serial_bytes_available(void) {
    return port_serial_bytes_available();
}

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    if (!_serial_console_write_disabled) {
        port_serial_write_substring(text, length);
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

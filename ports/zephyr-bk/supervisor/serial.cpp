// The console endpoint of the board: the console UART on device "uart",
// with a 1024-byte receive queue and the interrupt-character check.  The
// queue holds the sender back when full (flow control): what is typed or
// pasted waits on the host side until the console reads, and is never
// dropped.
#include "supervisor/port_serial.h"

#include "platform/device.h"
#include "shared-bindings/busio/UART.h"

namespace {
constexpr uint16_t kConsoleBuffer = 1024;
uint8_t buffer[kConsoleBuffer];
busio_uart_obj_t uart_console;
} // namespace

void port_serial_early_init(void) {
    common_hal_busio_uart_construct_from_device(&uart_console, device_get_binding("uart"), kConsoleBuffer, buffer,
                                                true);
    uart_console.flow_control = true;
}

void port_serial_init(void) {
}

bool port_serial_connected(void) {
    return true;
}

uint32_t port_serial_bytes_available(void) {
    return common_hal_busio_uart_rx_characters_available(&uart_console);
}

// Waits with the console's time-out (forever): callers ask only after
// port_serial_bytes_available reported a byte.
char port_serial_read(void) {
    uint8_t byte;
    int errcode;
    if (common_hal_busio_uart_read(&uart_console, &byte, 1, &errcode) == 0) {
        return (char)0xFF;
    }
    return (char)byte;
}

void port_serial_interrupt_char_armed(void) {
    zephyr_uart_interrupt_char_armed(&uart_console);
}

void port_serial_write_substring(const char *text, uint32_t length) {
    zephyr_uart_write_blocking(&uart_console, reinterpret_cast<const uint8_t *>(text), length);
}

// The port's console endpoint (the console UART on this board).
#pragma once
#include <cstdint>

void port_serial_early_init(void);
void port_serial_init(void);
bool port_serial_connected(void);
char port_serial_read(void);
uint32_t port_serial_bytes_available(void);
void port_serial_write_substring(const char *text, uint32_t length);
// The interrupt character was armed (see serial_interrupt_char_armed).
void port_serial_interrupt_char_armed(void);

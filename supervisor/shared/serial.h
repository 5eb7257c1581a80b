// The console: one byte stream fanned out to its output endpoints and
// gathered from its input endpoints (on this board so far: the console
// UART), and the interpreter's standard streams on top of it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/misc.h"

void serial_early_init(void);
void serial_init(void);
bool serial_connected(void);
// One byte from the first endpoint that has one; -1 when none has.
int serial_read(void);
uint32_t serial_bytes_available(void);
// The interrupt character was just armed: input an endpoint holds that the
// console has not read (in its queue, or held back behind it) counts as
// still arriving, so the last interrupt character in it interrupts now, as
// it would have on arrival.
void serial_interrupt_char_armed(void);
// Writes to every enabled endpoint directly (no line-end conversion, no
// /boot_out.txt capture); answers the bytes written.
uint32_t serial_write_substring(const char *text, uint32_t length);
void serial_write(const char *text);
// Switch an endpoint group off; answer the previous setting.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

// The /boot_out.txt capture: while set, standard output is appended to it
// (at most 512 bytes in all, then a truncation notice and capturing stops).
extern vstr_t *boot_output;

// Standard streams.
int ql_hal_stdin_rx_chr(void);
// Standard output as written (captured into /boot_out.txt while boot.py runs).
void ql_hal_stdout_tx_strn(const char *str, size_t len);
// Standard output with each LF not preceded by CR turned into CR LF.
void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len);
void ql_hal_stdout_tx_str(const char *str);
uintptr_t ql_hal_stdio_poll(uintptr_t flags);

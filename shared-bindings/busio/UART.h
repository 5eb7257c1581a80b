// busio.UART over the port's UART record (common-hal/busio/UART.h), and the
// parity enumeration busio.UART.Parity.
#pragma once
#include "common-hal/busio/UART.h"
#include "shared-bindings/microcontroller/Pin.h"

enum busio_uart_parity_t {
    BUSIO_UART_PARITY_NONE = 0,
    BUSIO_UART_PARITY_EVEN = 1,
    BUSIO_UART_PARITY_ODD = 2,
};

extern const ql_obj_type_t busio_uart_type;
extern const ql_obj_type_t busio_uart_parity_type;

// A UART on pins.  On this board the pin broker has no UART devices, so it
// always raises (after the checks of an RS-485 pin and of `bits`);
// programs use board.UART().  A null receiver_buffer makes the object
// allocate its own of receiver_buffer_size bytes.
void common_hal_busio_uart_construct(busio_uart_obj_t *self, const mcu_pin_obj_t *tx, const mcu_pin_obj_t *rx,
                                     const mcu_pin_obj_t *rts, const mcu_pin_obj_t *cts,
                                     const mcu_pin_obj_t *rs485_dir, bool rs485_invert, uint32_t baudrate,
                                     uint8_t bits, busio_uart_parity_t parity, uint8_t stop, ql_float_t timeout,
                                     uint16_t receiver_buffer_size, uint8_t *receiver_buffer, bool sigint_enabled);

// busio.UART, its parity enumeration busio.UART.Parity, and the UART
// operations a port provides for it (the console and the board's UART are
// built with them too); the port's record is in common-hal/busio/UART.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common-hal/busio/UART.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/record_type.h"

enum busio_uart_parity_t {
    BUSIO_UART_PARITY_NONE = 0,
    BUSIO_UART_PARITY_EVEN = 1,
    BUSIO_UART_PARITY_ODD = 2,
};

extern const ql_obj_type_t busio_uart_type;
BK_TYPE_OF(busio_uart_obj_t, busio_uart_type);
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
void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *uart_device,
                                                 uint16_t receiver_buffer_size, uint8_t *receiver_buffer,
                                                 bool sigint_enabled);
void common_hal_busio_uart_deinit(busio_uart_obj_t *self);
bool common_hal_busio_uart_deinited(busio_uart_obj_t *self);
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len, int *errcode);
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len, int *errcode);
uint32_t common_hal_busio_uart_get_baudrate(busio_uart_obj_t *self);
void common_hal_busio_uart_set_baudrate(busio_uart_obj_t *self, uint32_t baudrate);
ql_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, ql_float_t timeout);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
bool common_hal_busio_uart_ready_to_tx(busio_uart_obj_t *self);

// The board's UARTs over the RTOS interrupt-driven UART interface: received
// bytes enter a message queue from the receive interrupt (the console's also
// watches for the interrupt character); writes are fed from the transmit
// interrupt while the caller waits.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/device.h"
#include "platform/kernel.h"
#include "py/obj.h"

struct busio_uart_obj_t {
    ql_obj_base_t base;
    const struct device *uart_device;  // null when deinitialised
    struct k_msgq msgq;
    k_timeout_t timeout;
    k_timeout_t write_timeout;
    const uint8_t *tx_data;
    size_t tx_len;
    struct k_sem tx_done;
    uint8_t *receiver_buffer;  // owned buffer (collected heap), or null
    const void *tx;
    const void *rx;
    const void *rts;
    const void *cts;
    bool rx_paused;
    bool flow_control;
    bool sigint_enabled;
    bool dynamic;
};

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
// Polled output of every byte (no interrupt, no waiting for background work).
void zephyr_uart_write_blocking(busio_uart_obj_t *self, const uint8_t *data, size_t len);

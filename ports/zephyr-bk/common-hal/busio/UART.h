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

struct mcu_pin_obj_t;

// Every pointer field is a 32-bit reference, as in any object: the devices,
// the board's UART records, their buffers and the data being written all lie
// below the handle limit.
struct busio_uart_obj_t {
    ql_obj_base_t base;
    ql_ptr<const struct device> uart_device;  // null when deinitialised
    struct k_msgq msgq;
    k_timeout_t timeout;
    k_timeout_t write_timeout;
    ql_ptr<const uint8_t> tx_data;
    size_t tx_len;
    struct k_sem tx_done;
    ql_ptr<uint8_t> receiver_buffer;  // owned buffer (collected heap), or null
    ql_ptr<const mcu_pin_obj_t> tx;   // pins: null for a UART built from a board device
    ql_ptr<const mcu_pin_obj_t> rx;
    ql_ptr<const mcu_pin_obj_t> rts;
    ql_ptr<const mcu_pin_obj_t> cts;
    bool rx_paused;
    bool flow_control;
    bool sigint_enabled;
    bool dynamic;
};

// Polled output of every byte (no interrupt, no waiting for background work).
void zephyr_uart_write_blocking(busio_uart_obj_t *self, const uint8_t *data, size_t len);
// The interrupt character was armed: the last one the program has not read
// yet (in the receive queue, or held back behind it) interrupts now.
void zephyr_uart_interrupt_char_armed(busio_uart_obj_t *self);

// The board's UARTs: the console ("uart") and the board UART ("uart_1").
#include "common-hal/busio/UART.h"

#include "platform/drivers/uart.h"
#include "common-hal/digitalio/pin_claims.h"
#include "py/misc.h"
#include "shared-bindings/busio/UART.h"
#include "py/translate.h"
#include "py/loopcheck.h"
#include "py/runtime.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"

namespace {

void resume_reception(busio_uart_obj_t *self) {
    if (self->rx_paused) {
        self->rx_paused = false;
        uart_irq_rx_enable(self->uart_device);
    }
}

// The interrupt character: what was typed before it is discarded with it,
// the program gets KeyboardInterrupt.
void interrupt_typed(busio_uart_obj_t *self) {
    k_msgq_purge(&self->msgq);
    resume_reception(self);
    ql_sched_keyboard_interrupt();
    port_wake_main_task_from_isr();
}

// The receive and transmit interrupt (interrupt context).
void serial_cb(const struct device *dev, void *user_data) {
    busio_uart_obj_t *self = static_cast<busio_uart_obj_t *>(user_data);
    uart_irq_update(dev);
    if (self->tx_len != 0 && uart_irq_tx_ready(dev) != 0) {
        int sent = uart_fifo_fill(dev, self->tx_data, (int)self->tx_len);
        if (sent > 0) {
            self->tx_data = self->tx_data + sent;
            self->tx_len -= (size_t)sent;
        }
        if (self->tx_len == 0) {
            uart_irq_tx_disable(dev);
            k_sem_give(&self->tx_done);
        }
    }
    for (;;) {
        // The driver saw the interrupt character on its arrival (it may wait
        // behind bytes the full queue holds back) and dropped what came
        // before it.
        if (self->sigint_enabled && uart_irq_rx_matched(dev) != 0) {
            interrupt_typed(self);
        }
        if (uart_irq_rx_ready(dev) == 0) {
            return;
        }
        if (self->flow_control && k_msgq_num_free_get(&self->msgq) == 0) {
            self->rx_paused = true;
            uart_irq_rx_disable(dev);
            if (k_msgq_num_free_get(&self->msgq) == 0) {
                return;
            }
            resume_reception(self);
        }
        uint8_t byte;
        if (uart_fifo_read(dev, &byte, 1) <= 0) {
            return;
        }
        if (self->sigint_enabled && (int)byte == ql_interrupt_char) {
            interrupt_typed(self);
            continue;
        }
        if (k_msgq_put(&self->msgq, &byte, K_NO_WAIT) == 0) {
            port_wake_main_task_from_isr();
        }
    }
}

} // namespace

void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *uart_device,
                                                 uint16_t receiver_buffer_size, uint8_t *receiver_buffer,
                                                 bool sigint_enabled) {
    self->base.type = &busio_uart_type;
    self->uart_device = uart_device;
    self->dynamic = false;
    self->receiver_buffer = nullptr;
    self->tx = self->rx = self->rts = self->cts = nullptr;
    int err = uart_irq_callback_user_data_set(uart_device, serial_cb, self);
    if (err < 0) {
        printk("Failed to set UART IRQ callback: %d\n", err);
    }
    k_msgq_init(&self->msgq, reinterpret_cast<char *>(receiver_buffer), 1, receiver_buffer_size);
    self->timeout = K_FOREVER;
    self->write_timeout = K_FOREVER;
    self->tx_len = 0;
    k_sem_init(&self->tx_done, 0, 1);
    self->rx_paused = false;
    self->flow_control = false;
    self->sigint_enabled = sigint_enabled;
    uart_rx_match_set(uart_device, sigint_enabled ? &ql_interrupt_char : nullptr);
    uart_irq_rx_enable(uart_device);
}

void common_hal_busio_uart_construct(busio_uart_obj_t *self, const mcu_pin_obj_t *tx, const mcu_pin_obj_t *rx,
                                     const mcu_pin_obj_t *rts, const mcu_pin_obj_t *cts,
                                     const mcu_pin_obj_t *rs485_dir, bool rs485_invert, uint32_t baudrate,
                                     uint8_t bits, busio_uart_parity_t parity, uint8_t stop, ql_float_t timeout,
                                     uint16_t receiver_buffer_size, uint8_t *receiver_buffer, bool sigint_enabled) {
    if (rs485_dir != nullptr) {
        ql_raise_NotImplementedError(QL_MSG(rs485));
    }
    ql_arg_validate_int(bits, 8, QL_QSTR_bits);
    self->receiver_buffer = nullptr;
    if (receiver_buffer == nullptr) {
        self->receiver_buffer = static_cast<uint8_t *>(m_malloc(receiver_buffer_size));
    }
    const struct device *dev = nullptr;
    if (zephyr_claim_uart(tx, rx, rts, cts, &dev) < 0) {
        ql_raise_NotImplementedError_varg(QL_MSG(use_device_tree), QL_QSTR_UART);
    }
}

// What the program has not read yet counts as still arriving: the last
// interrupt character in it interrupts now and drops itself and every byte
// before it.  The driver looks through what it holds back behind the queue
// first (it came later); a match there is taken at once by the receive
// interrupt, which empties the queue.  Else the queue is looked through.
void zephyr_uart_interrupt_char_armed(busio_uart_obj_t *self) {
    if (!self->sigint_enabled) {
        return;
    }
    uart_rx_match_set(self->uart_device, &ql_interrupt_char);
    unsigned int key = irq_lock();
    uint32_t through = 0;
    for (uint32_t i = k_msgq_num_used_get(&self->msgq); through == 0 && i-- > 0;) {
        uint8_t byte;
        if (k_msgq_peek_at(&self->msgq, &byte, i) == 0 && (int)byte == ql_interrupt_char) {
            through = i + 1;
        }
    }
    for (uint32_t i = 0; i < through; i++) {
        uint8_t byte;
        k_msgq_get(&self->msgq, &byte, K_NO_WAIT);
    }
    irq_unlock(key);
    if (through > 0) {
        resume_reception(self);
        ql_sched_keyboard_interrupt();
    }
}

// Device-built UARTs (the only ones here) stay usable after deinit.
void common_hal_busio_uart_deinit(busio_uart_obj_t *self) {
}

bool common_hal_busio_uart_deinited(busio_uart_obj_t *self) {
    return self->uart_device == nullptr;
}

namespace {

constexpr uint64_t kLongestIdle = 1u << 20;  // in 1/1024 s

// Waits for one byte until the deadline, idling between the receive
// interrupt's wake-ups.  Ctrl-C (which wakes the main task too) and the
// board's end reach the wait: a pending exception is raised here.
bool wait_for_byte(busio_uart_obj_t *self, uint8_t *byte, k_timepoint_t deadline) {
    for (;;) {
        ql_event_handle_nowait();
        if (k_msgq_get(&self->msgq, byte, K_NO_WAIT) == 0) {
            return true;
        }
        if (sys_timepoint_expired(deadline)) {
            return false;
        }
        if (deadline.us != UINT64_MAX) {  // not for ever
            // The idle counts 1/1024 s, rounded up so that it does not wake
            // early; a long wait idles in steps the count can hold.
            uint64_t left_us = deadline.us - sys_timepoint_calc(K_NO_WAIT).us;
            uint64_t ticks = (left_us * 1024 + 999999) / 1000000;
            port_interrupt_after_ticks((uint32_t)(ticks < kLongestIdle ? ticks : kLongestIdle));
        }
        port_idle_until_interrupt();
    }
}

} // namespace

// The time-out counts from the start of each byte's wait.  Bytes already
// received are taken without a wait.
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len, int *errcode) {
    size_t count = 0;
    while (count < len) {
        if (k_msgq_get(&self->msgq, data + count, K_NO_WAIT) != 0 &&
            !wait_for_byte(self, data + count, sys_timepoint_calc(self->timeout))) {
            break;
        }
        count++;
    }
    if (count > 0) {
        resume_reception(self);
    }
    return count;
}

size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len, int *errcode) {
    if (len == 0) {
        return 0;
    }
    k_sem_reset(&self->tx_done);
    self->tx_data = data;
    self->tx_len = len;
    uart_irq_tx_enable(self->uart_device);
    while (k_sem_take(&self->tx_done, K_TICKS(1)) != 0) {
        background_callback_run_all();
        if (ql_hal_is_interrupted()) {
            break;
        }
    }
    uart_irq_tx_disable(self->uart_device);
    unsigned int key = irq_lock();
    size_t left = self->tx_len;
    self->tx_len = 0;
    irq_unlock(key);
    return len - left;
}

uint32_t common_hal_busio_uart_get_baudrate(busio_uart_obj_t *self) {
    struct uart_config cfg = {};
    uart_config_get(self->uart_device, &cfg);
    return cfg.baudrate;
}

void common_hal_busio_uart_set_baudrate(busio_uart_obj_t *self, uint32_t baudrate) {
    struct uart_config cfg;
    if (uart_config_get(self->uart_device, &cfg) != 0) {
        return;
    }
    cfg.baudrate = baudrate;
    uart_configure(self->uart_device, &cfg);
}

ql_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self) {
    if (K_TIMEOUT_EQ(self->timeout, K_FOREVER)) {
        return -1.0f;
    }
    return (ql_float_t)((double)self->timeout.value * K_USEC_PER_TICK / 1000000.0);
}

void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, ql_float_t timeout) {
    if (timeout < 0) {
        self->timeout = K_FOREVER;
        return;
    }
    uint64_t us = (uint64_t)((double)timeout * 1000000.0);
    self->timeout = K_TICKS((us + K_USEC_PER_TICK - 1) / K_USEC_PER_TICK);
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    return k_msgq_num_used_get(&self->msgq);
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) {
    k_msgq_purge(&self->msgq);
    resume_reception(self);
}

bool common_hal_busio_uart_ready_to_tx(busio_uart_obj_t *self) {
    return true;
}

// The host side takes a run of bytes in one write, as a FIFO would: a
// long line is not one host call per byte, which moves no simulated time
// and so kept every other thread (the program's, while a sound's read code
// printed) from its turn for as long as the line took.  A driver that takes
// no run is written byte by byte.
void zephyr_uart_write_blocking(busio_uart_obj_t *self, const uint8_t *data, size_t len) {
    while (len > 0) {
        int sent = uart_fifo_fill(self->uart_device, data, len > INT32_MAX ? INT32_MAX : (int)len);
        if (sent <= 0) {
            uart_poll_out(self->uart_device, *data);
            sent = 1;
        }
        data += sent;
        len -= (size_t)sent;
    }
}

// The UART interface: polled input and output, interrupt-driven FIFOs and
// the line configuration.  A driver leaves out operations it does not have;
// the calls then answer -ENOSYS (or do nothing).
#pragma once
#include <cerrno>
#include <cstdint>

#include "platform/device.h"

enum uart_config_parity : uint8_t {
    UART_CFG_PARITY_NONE,
    UART_CFG_PARITY_ODD,
    UART_CFG_PARITY_EVEN,
    UART_CFG_PARITY_MARK,
    UART_CFG_PARITY_SPACE,
};
enum uart_config_stop_bits : uint8_t {
    UART_CFG_STOP_BITS_0_5,
    UART_CFG_STOP_BITS_1,
    UART_CFG_STOP_BITS_1_5,
    UART_CFG_STOP_BITS_2,
};
enum uart_config_data_bits : uint8_t {
    UART_CFG_DATA_BITS_5,
    UART_CFG_DATA_BITS_6,
    UART_CFG_DATA_BITS_7,
    UART_CFG_DATA_BITS_8,
    UART_CFG_DATA_BITS_9,
};
enum uart_config_flow_control : uint8_t {
    UART_CFG_FLOW_CTRL_NONE,
    UART_CFG_FLOW_CTRL_RTS_CTS,
};

struct uart_config {
    uint32_t baudrate;
    uint8_t parity;
    uint8_t stop_bits;
    uint8_t data_bits;
    uint8_t flow_ctrl;
};

// Runs in interrupt context.
typedef void (*uart_irq_callback_user_data_t)(const struct device *dev, void *user_data);

struct uart_driver_api {
    int (*poll_in)(const struct device *dev, unsigned char *c);
    void (*poll_out)(const struct device *dev, unsigned char c);
    int (*configure)(const struct device *dev, const struct uart_config *cfg);
    int (*config_get)(const struct device *dev, struct uart_config *cfg);
    int (*fifo_fill)(const struct device *dev, const uint8_t *data, int len);
    int (*fifo_read)(const struct device *dev, uint8_t *data, int len);
    void (*irq_tx_enable)(const struct device *dev);
    void (*irq_tx_disable)(const struct device *dev);
    int (*irq_tx_ready)(const struct device *dev);
    int (*irq_tx_complete)(const struct device *dev);
    void (*irq_rx_enable)(const struct device *dev);
    void (*irq_rx_disable)(const struct device *dev);
    int (*irq_rx_ready)(const struct device *dev);
    int (*irq_is_pending)(const struct device *dev);
    int (*irq_update)(const struct device *dev);
    void (*irq_callback_set)(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data);
    void (*rx_match_set)(const struct device *dev, const volatile int *byte);
    int (*irq_rx_matched)(const struct device *dev);
};

inline const struct uart_driver_api *z_uart_api(const struct device *dev) {
    return static_cast<const struct uart_driver_api *>(dev->api);
}

// 0 with a byte, -1 when none is waiting.
inline int uart_poll_in(const struct device *dev, unsigned char *c) {
    return z_uart_api(dev)->poll_in ? z_uart_api(dev)->poll_in(dev, c) : -ENOSYS;
}
inline void uart_poll_out(const struct device *dev, unsigned char c) {
    if (z_uart_api(dev)->poll_out) {
        z_uart_api(dev)->poll_out(dev, c);
    }
}
inline int uart_configure(const struct device *dev, const struct uart_config *cfg) {
    return z_uart_api(dev)->configure ? z_uart_api(dev)->configure(dev, cfg) : -ENOSYS;
}
inline int uart_config_get(const struct device *dev, struct uart_config *cfg) {
    return z_uart_api(dev)->config_get ? z_uart_api(dev)->config_get(dev, cfg) : -ENOSYS;
}
// Bytes taken (from interrupt context).
inline int uart_fifo_fill(const struct device *dev, const uint8_t *data, int len) {
    return z_uart_api(dev)->fifo_fill ? z_uart_api(dev)->fifo_fill(dev, data, len) : -ENOSYS;
}
// Bytes read (from interrupt context); 0 when the FIFO is empty.
inline int uart_fifo_read(const struct device *dev, uint8_t *data, int len) {
    return z_uart_api(dev)->fifo_read ? z_uart_api(dev)->fifo_read(dev, data, len) : -ENOSYS;
}
inline void uart_irq_tx_enable(const struct device *dev) {
    if (z_uart_api(dev)->irq_tx_enable) {
        z_uart_api(dev)->irq_tx_enable(dev);
    }
}
inline void uart_irq_tx_disable(const struct device *dev) {
    if (z_uart_api(dev)->irq_tx_disable) {
        z_uart_api(dev)->irq_tx_disable(dev);
    }
}
inline int uart_irq_tx_ready(const struct device *dev) {
    return z_uart_api(dev)->irq_tx_ready ? z_uart_api(dev)->irq_tx_ready(dev) : -ENOSYS;
}
inline int uart_irq_tx_complete(const struct device *dev) {
    return z_uart_api(dev)->irq_tx_complete ? z_uart_api(dev)->irq_tx_complete(dev) : -ENOSYS;
}
inline void uart_irq_rx_enable(const struct device *dev) {
    if (z_uart_api(dev)->irq_rx_enable) {
        z_uart_api(dev)->irq_rx_enable(dev);
    }
}
inline void uart_irq_rx_disable(const struct device *dev) {
    if (z_uart_api(dev)->irq_rx_disable) {
        z_uart_api(dev)->irq_rx_disable(dev);
    }
}
inline int uart_irq_rx_ready(const struct device *dev) {
    return z_uart_api(dev)->irq_rx_ready ? z_uart_api(dev)->irq_rx_ready(dev) : -ENOSYS;
}
inline int uart_irq_is_pending(const struct device *dev) {
    return z_uart_api(dev)->irq_is_pending ? z_uart_api(dev)->irq_is_pending(dev) : -ENOSYS;
}
// Lets the driver refresh its interrupt state; 1 when it did.
inline int uart_irq_update(const struct device *dev) {
    return z_uart_api(dev)->irq_update ? z_uart_api(dev)->irq_update(dev) : -ENOSYS;
}
// Installs the interrupt handler; -ENOSYS when the driver has no interrupts.
inline int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb,
                                           void *user_data) {
    if (!z_uart_api(dev)->irq_callback_set) {
        return -ENOSYS;
    }
    z_uart_api(dev)->irq_callback_set(dev, cb, user_data);
    return 0;
}
// Character match: the driver compares each byte with *byte (nothing
// matches while it is negative) as the byte arrives, before it waits behind
// others, and a match drops it and every received byte before it that was
// not yet read, and raises the interrupt.  A null `byte` stops matching.
// Called again when *byte changes to a byte to match: the bytes the driver
// still holds back unread are looked through for it too.
inline void uart_rx_match_set(const struct device *dev, const volatile int *byte) {
    if (z_uart_api(dev)->rx_match_set) {
        z_uart_api(dev)->rx_match_set(dev, byte);
    }
}
// 1 when a match arrived since the last call (from interrupt context).
inline int uart_irq_rx_matched(const struct device *dev) {
    return z_uart_api(dev)->irq_rx_matched ? z_uart_api(dev)->irq_rx_matched(dev) : 0;
}

// The GPIO interface: line configuration, raw and logical reads and writes
// of a port of up to 32 lines, edge interrupts and their callbacks.
//
// Raw values are the pads' levels; logical values invert the lines
// configured GPIO_ACTIVE_LOW.  The raw set-bits and clear-bits calls (and
// the pin calls built on them) and the raw read are surrounded by the GPIO
// trace hooks of platform/tracing.h.  Errors are negative errno values.
#pragma once
#include <cerrno>
#include <cstdint>

#include "platform/device.h"

typedef uint8_t gpio_pin_t;
typedef uint32_t gpio_port_pins_t;
typedef uint32_t gpio_port_value_t;
typedef uint32_t gpio_flags_t;

// Line configuration (gpio_pin_configure).
#define GPIO_ACTIVE_LOW (1u << 0)
#define GPIO_ACTIVE_HIGH 0u
#define GPIO_SINGLE_ENDED (1u << 1)
#define GPIO_LINE_OPEN_DRAIN (1u << 2)
#define GPIO_OPEN_DRAIN (GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_DRAIN)
#define GPIO_OPEN_SOURCE GPIO_SINGLE_ENDED
#define GPIO_PULL_UP (1u << 4)
#define GPIO_PULL_DOWN (1u << 5)
#define GPIO_DISCONNECTED 0u
#define GPIO_INPUT (1u << 16)
#define GPIO_OUTPUT (1u << 17)
#define GPIO_OUTPUT_INIT_LOW (1u << 18)
#define GPIO_OUTPUT_INIT_HIGH (1u << 19)
#define GPIO_OUTPUT_INIT_LOGICAL (1u << 20)
#define GPIO_OUTPUT_LOW (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW)
#define GPIO_OUTPUT_HIGH (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH)
#define GPIO_OUTPUT_INACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_LOGICAL)
#define GPIO_OUTPUT_ACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH | GPIO_OUTPUT_INIT_LOGICAL)

// Interrupt configuration (gpio_pin_interrupt_configure).  An edge flag
// names the raw level it goes to; with GPIO_INT_LEVELS_LOGICAL it names the
// logical one (active-low lines swap rising and falling).
#define GPIO_INT_DISABLE (1u << 21)
#define GPIO_INT_ENABLE (1u << 22)
#define GPIO_INT_LEVELS_LOGICAL (1u << 23)
#define GPIO_INT_EDGE (1u << 24)
#define GPIO_INT_LOW_0 (1u << 25)
#define GPIO_INT_HIGH_1 (1u << 26)
#define GPIO_INT_EDGE_RISING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_FALLING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0)
#define GPIO_INT_EDGE_BOTH (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0 | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_TO_ACTIVE (GPIO_INT_EDGE_RISING | GPIO_INT_LEVELS_LOGICAL)
#define GPIO_INT_EDGE_TO_INACTIVE (GPIO_INT_EDGE_FALLING | GPIO_INT_LEVELS_LOGICAL)
#define GPIO_INT_LEVEL_LOW (GPIO_INT_ENABLE | GPIO_INT_LOW_0)
#define GPIO_INT_LEVEL_HIGH (GPIO_INT_ENABLE | GPIO_INT_HIGH_1)

#ifndef BIT
#define BIT(n) (1u << (n))
#endif

struct gpio_callback;
// Runs in the controller's interrupt context with the lines, among those
// the callback asked for, whose interrupt condition was met.
typedef void (*gpio_callback_handler_t)(const struct device *port, struct gpio_callback *cb, gpio_port_pins_t pins);

struct gpio_callback {
    struct gpio_callback *next;  // the controller's list
    gpio_callback_handler_t handler;
    gpio_port_pins_t pin_mask;
};

// Every controller's data begins with this record.
struct gpio_driver_data {
    gpio_port_pins_t invert;  // lines configured active-low
};

struct gpio_driver_api {
    int (*pin_configure)(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
    int (*port_get_raw)(const struct device *port, gpio_port_value_t *value);
    int (*port_set_masked_raw)(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t value);
    int (*port_set_bits_raw)(const struct device *port, gpio_port_pins_t pins);
    int (*port_clear_bits_raw)(const struct device *port, gpio_port_pins_t pins);
    int (*port_toggle_bits)(const struct device *port, gpio_port_pins_t pins);
    int (*pin_interrupt_configure)(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
    int (*manage_callback)(const struct device *port, struct gpio_callback *cb, bool set);
};

// Trace hooks around the raw calls (weak no-operations in the platform).
void perfetto_trace_gpio_port_set_bits_raw_enter(const struct device *port, gpio_port_pins_t pins);
void perfetto_trace_gpio_port_set_bits_raw_exit(const struct device *port, int ret);
void perfetto_trace_gpio_port_clear_bits_raw_enter(const struct device *port, gpio_port_pins_t pins);
void perfetto_trace_gpio_port_clear_bits_raw_exit(const struct device *port, int ret);
void perfetto_trace_gpio_port_get_raw_enter(const struct device *port, gpio_port_value_t *value);
void perfetto_trace_gpio_port_get_raw_exit(const struct device *port, int ret);

inline const struct gpio_driver_api *z_gpio_api(const struct device *port) {
    return static_cast<const struct gpio_driver_api *>(port->api);
}
inline struct gpio_driver_data *z_gpio_data(const struct device *port) {
    return static_cast<struct gpio_driver_data *>(port->data);
}

// Configures one line; records GPIO_ACTIVE_LOW in the port's invert mask.
// -ENOTSUP for a configuration the controller cannot do, -EINVAL for a bad
// line or contradictory flags.
inline int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    int ret = z_gpio_api(port)->pin_configure(port, pin, flags);
    if (ret == 0 && pin < 32) {
        struct gpio_driver_data *data = z_gpio_data(port);
        data->invert = (flags & GPIO_ACTIVE_LOW) ? data->invert | BIT(pin) : data->invert & ~BIT(pin);
    }
    return ret;
}

inline int gpio_port_get_raw(const struct device *port, gpio_port_value_t *value) {
    perfetto_trace_gpio_port_get_raw_enter(port, value);
    int ret = z_gpio_api(port)->port_get_raw(port, value);
    perfetto_trace_gpio_port_get_raw_exit(port, ret);
    return ret;
}
inline int gpio_port_get(const struct device *port, gpio_port_value_t *value) {
    int ret = gpio_port_get_raw(port, value);
    if (ret == 0) {
        *value ^= z_gpio_data(port)->invert;
    }
    return ret;
}
inline int gpio_port_set_masked_raw(const struct device *port, gpio_port_pins_t mask, gpio_port_value_t value) {
    return z_gpio_api(port)->port_set_masked_raw(port, mask, value);
}
inline int gpio_port_set_bits_raw(const struct device *port, gpio_port_pins_t pins) {
    perfetto_trace_gpio_port_set_bits_raw_enter(port, pins);
    int ret = z_gpio_api(port)->port_set_bits_raw(port, pins);
    perfetto_trace_gpio_port_set_bits_raw_exit(port, ret);
    return ret;
}
inline int gpio_port_clear_bits_raw(const struct device *port, gpio_port_pins_t pins) {
    perfetto_trace_gpio_port_clear_bits_raw_enter(port, pins);
    int ret = z_gpio_api(port)->port_clear_bits_raw(port, pins);
    perfetto_trace_gpio_port_clear_bits_raw_exit(port, ret);
    return ret;
}
inline int gpio_port_toggle_bits(const struct device *port, gpio_port_pins_t pins) {
    return z_gpio_api(port)->port_toggle_bits(port, pins);
}

// One line: 0 or 1, or a negative error.
inline int gpio_pin_get_raw(const struct device *port, gpio_pin_t pin) {
    gpio_port_value_t value;
    int ret = gpio_port_get_raw(port, &value);
    return ret < 0 ? ret : (int)((value >> pin) & 1);
}
inline int gpio_pin_get(const struct device *port, gpio_pin_t pin) {
    int ret = gpio_pin_get_raw(port, pin);
    return ret < 0 ? ret : ret ^ (int)((z_gpio_data(port)->invert >> pin) & 1);
}
inline int gpio_pin_set_raw(const struct device *port, gpio_pin_t pin, int value) {
    return value != 0 ? gpio_port_set_bits_raw(port, BIT(pin)) : gpio_port_clear_bits_raw(port, BIT(pin));
}
inline int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value) {
    bool inverted = (z_gpio_data(port)->invert >> pin) & 1;
    return gpio_pin_set_raw(port, pin, (value != 0) != inverted);
}
inline int gpio_pin_toggle(const struct device *port, gpio_pin_t pin) {
    return gpio_port_toggle_bits(port, BIT(pin));
}

inline int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    return z_gpio_api(port)->pin_interrupt_configure(port, pin, flags);
}

inline void gpio_init_callback(struct gpio_callback *cb, gpio_callback_handler_t handler, gpio_port_pins_t pin_mask) {
    cb->next = nullptr;
    cb->handler = handler;
    cb->pin_mask = pin_mask;
}
// -ENOSYS when the controller has no callbacks; removing one that is not
// there answers -EINVAL.
inline int gpio_add_callback(const struct device *port, struct gpio_callback *cb) {
    return z_gpio_api(port)->manage_callback ? z_gpio_api(port)->manage_callback(port, cb, true) : -ENOSYS;
}
inline int gpio_remove_callback(const struct device *port, struct gpio_callback *cb) {
    return z_gpio_api(port)->manage_callback ? z_gpio_api(port)->manage_callback(port, cb, false) : -ENOSYS;
}

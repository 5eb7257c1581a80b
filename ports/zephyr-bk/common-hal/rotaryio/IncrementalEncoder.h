// The board's rotary encoder record: two claimed GPIO lines with an edge
// callback on each, and the quadrature decoder's state (shared-module).
#pragma once
#include <cstdint>

#include "platform/drivers/gpio.h"
#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"

struct rotaryio_incrementalencoder_obj_t;

// An RTOS callback record with the encoder it belongs to.
struct rotaryio_incrementalencoder_gpio_callback_t {
    struct gpio_callback callback;
    rotaryio_incrementalencoder_obj_t *encoder;
};

struct rotaryio_incrementalencoder_obj_t {
    ql_obj_base_t base;
    ql_ptr<const mcu_pin_obj_t> pin_a;  // null when deinitialised
    ql_ptr<const mcu_pin_obj_t> pin_b;
    ql_ptr<const struct device> port_a;
    uint8_t number_a;
    ql_ptr<const struct device> port_b;
    uint8_t number_b;
    rotaryio_incrementalencoder_gpio_callback_t callback_a;
    rotaryio_incrementalencoder_gpio_callback_t callback_b;
    uint8_t state;  // the last (A << 1) | B
    int8_t sub_count;
    int8_t divisor;
    ql_int_t position;
};

// The board's PWM output record: a channel of the PWM emulator with its
// period in counter cycles and the 16-bit duty cycle.
#pragma once
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"

struct device;  // the PWM controller, named only by pointer

struct pwmio_pwmout_obj_t {
    ql_obj_base_t base;
    ql_ptr<const mcu_pin_obj_t> pin;
    ql_ptr<const struct device> dev;  // null when deinitialised
    uint32_t channel;
    uint32_t period_cycles;
    uint16_t duty_cycle;
    bool variable_frequency;
};

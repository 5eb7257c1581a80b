// The board's analog input and output records: a claimed converter channel
// and the resolution the device accepted.
#pragma once
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"

struct device;  // the converter, named only by pointer

struct analogio_analogin_obj_t {
    ql_obj_base_t base;
    ql_ptr<const mcu_pin_obj_t> pin;  // null after deinit
    ql_ptr<const struct device> adc;  // null when deinitialised
    uint8_t channel_id;
    uint8_t resolution;
};

struct analogio_analogout_obj_t {
    ql_obj_base_t base;
    ql_ptr<const mcu_pin_obj_t> pin;
    ql_ptr<const struct device> dac;
    uint8_t channel_id;
    uint8_t resolution;
};
